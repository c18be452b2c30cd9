# iPods over libgpod (which brings GLib and gdk-pixbuf for the artwork).
pkg_check_modules(LYREVANE_GPOD REQUIRED IMPORTED_TARGET libgpod-1.0 gdk-pixbuf-2.0 glib-2.0)
lyrevane_add_library(lyrevane_ipod
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/IPodDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPodExport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPodFinder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPodJournal.cpp
  DEPS lyrevane_audio lyrevane_metadata lyrevane_platform Qt6::Core PkgConfig::LYREVANE_GPOD)
