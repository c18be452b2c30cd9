# The VK page, its login panel and its search window.
target_sources(lyrevane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/VKLogin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VKLogin.h
  ${CMAKE_CURRENT_LIST_DIR}/VKPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VKPage.h
  ${CMAKE_CURRENT_LIST_DIR}/VKSearch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VKSearch.h)
