# The iPod source pages.
if(TARGET lyrevane_ipod)
  target_sources(lyrevane_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/IPodPage.cpp ${CMAKE_CURRENT_LIST_DIR}/IPodPage.h)
endif()
