# The online windows: the track and cover searches, the editor's web buttons and the update check.
target_sources(lyrevane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EditorOnline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/WebSearchCover.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebSearchCover.h
  ${CMAKE_CURRENT_LIST_DIR}/WebSearchTrack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WebSearchTrack.h)
