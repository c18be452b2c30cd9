# The online look-up commands (fingerprint, lyrics, cover search and fetch) against local servers.
lyrevane_add_gtest(test_cli_online SOURCES test_cli_online.cpp DEPS lyrevane_cli_core lyrevane_online)
target_include_directories(test_cli_online PRIVATE ${PROJECT_SOURCE_DIR}/tests)
