# The audio CD pages.
if(TARGET lyrevane_cd AND TARGET lyrevane_drivewatch)
  target_sources(lyrevane_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CdPage.cpp ${CMAKE_CURRENT_LIST_DIR}/CdPage.h)
endif()
