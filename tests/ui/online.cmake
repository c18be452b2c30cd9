# The online windows against local servers: the track and cover searches, the editor's lyrics buttons and
# the update check.
foreach(name test_web_search_track test_web_search_cover test_editor_lyrics_online test_update_window)
  lyrevane_add_qtest(${name} SOURCES ${name}.cpp UiTestSupport.h DEPS lyrevane_ui)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endforeach()
