lyrevane_add_qtest(test_vk_page SOURCES test_vk_page.cpp UiTestSupport.h DEPS lyrevane_ui)
set_target_properties(test_vk_page PROPERTIES AUTOMOC ON)
target_include_directories(test_vk_page PRIVATE ${PROJECT_SOURCE_DIR}/tests)
