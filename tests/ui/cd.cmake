# The audio CD pages in the window, with disc images as drives and a drive watch the test drives.
if(TARGET lyrevane_cd AND TARGET lyrevane_drivewatch)
  lyrevane_add_qtest(test_cd_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cd_pages.cpp UiTestSupport.h DEPS lyrevane_ui)
  set_target_properties(test_cd_pages PROPERTIES AUTOMOC ON)
  target_include_directories(test_cd_pages PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
