# The iPod pages in the main window.
if(TARGET lyrevane_ipod)
  lyrevane_add_qtest(test_ipod_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ipod_page.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/UiTestSupport.h DEPS lyrevane_ui)
  set_target_properties(test_ipod_page PROPERTIES AUTOMOC ON)
endif()
