lyrevane_add_gtest(test_cli_vk SOURCES test_cli_vk.cpp DEPS lyrevane_cli_core lyrevane_vk)
target_include_directories(test_cli_vk PRIVATE ${PROJECT_SOURCE_DIR}/tests)
