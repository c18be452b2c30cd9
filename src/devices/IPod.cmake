# iPods over libgpod (which brings GLib and gdk-pixbuf for the artwork). The library is loaded when an iPod is
# opened (IPodLibrary): only its headers are used here, and tests that prepare iPods link it themselves.
pkg_check_modules(LYREVANE_GPOD REQUIRED IMPORTED_TARGET GLOBAL libgpod-1.0 gdk-pixbuf-2.0 glib-2.0)
pkg_check_modules(LYREVANE_IPOD_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
find_library(LYREVANE_GPOD_FILE gpod HINTS ${LYREVANE_GPOD_LIBRARY_DIRS})
set(LYREVANE_GPOD_SONAME libgpod.so.4)
if(LYREVANE_GPOD_FILE)
  execute_process(COMMAND objdump -p ${LYREVANE_GPOD_FILE} OUTPUT_VARIABLE gpod_headers ERROR_QUIET)
  if(gpod_headers MATCHES "SONAME +([^\n ]+)")
    set(LYREVANE_GPOD_SONAME ${CMAKE_MATCH_1})
  endif()
endif()
lyrevane_add_library(lyrevane_ipod
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/IPodDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPodExport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPodFinder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPodJournal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPodLibrary.cpp
  DEPS lyrevane_audio lyrevane_metadata lyrevane_platform Qt6::Core PkgConfig::LYREVANE_IPOD_GLIB ${CMAKE_DL_LIBS})
target_include_directories(lyrevane_ipod SYSTEM PRIVATE ${LYREVANE_GPOD_INCLUDE_DIRS})
target_compile_definitions(lyrevane_ipod PRIVATE LYREVANE_GPOD_LIBRARY="${LYREVANE_GPOD_SONAME}")
