# The drive watch with sources the tests drive.
if(TARGET lyrevane_drivewatch)
  lyrevane_add_gtest(test_drive_watch SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_drive_watch.cpp DEPS lyrevane_drivewatch)
  target_include_directories(test_drive_watch PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
