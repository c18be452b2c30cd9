# The iPod layer and the export, against iPods libgpod prepares in temporary folders.
lyrevane_add_gtest(test_ipod SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ipod.cpp DEPS lyrevane_ipod PkgConfig::LYREVANE_GPOD)
lyrevane_add_gtest(test_ipod_export SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ipod_export.cpp DEPS lyrevane_ipod PkgConfig::LYREVANE_GPOD)
