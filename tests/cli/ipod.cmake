# lyrevane ipod against iPods libgpod prepares in temporary folders.
if(TARGET lyrevane_ipod)
  lyrevane_add_gtest(test_cli_ipod SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cli_ipod.cpp DEPS lyrevane_cli_core lyrevane_ipod PkgConfig::LYREVANE_GPOD)
  target_compile_definitions(test_cli_ipod PRIVATE LYREVANE_CLI_PATH="$<TARGET_FILE:lyrevane>")
  add_dependencies(test_cli_ipod lyrevane)
  lyrevane_use_faultinject(test_cli_ipod)
endif()
