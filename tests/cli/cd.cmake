# lyrevane cd on disc images the tests make.
if(TARGET lyrevane_cd)
  lyrevane_add_gtest(test_cli_cd SOURCES test_cli_cd.cpp DEPS lyrevane_cd)
  target_include_directories(test_cli_cd PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(test_cli_cd PRIVATE LYREVANE_CLI_PATH="$<TARGET_FILE:lyrevane>")
  add_dependencies(test_cli_cd lyrevane)
  lyrevane_use_faultinject(test_cli_cd)
endif()
