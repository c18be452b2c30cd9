# The drive watch: libudev's kernel monitor, polling where it cannot be opened.
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
lyrevane_add_library(lyrevane_drivewatch
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriveWatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveWatch.h
  DEPS Qt6::Core)
target_link_libraries(lyrevane_drivewatch PRIVATE PkgConfig::UDEV)
set_target_properties(lyrevane_drivewatch PROPERTIES AUTOMOC ON)
