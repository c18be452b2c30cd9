# Shared build rules: warnings, sanitizers, and the helpers every folder uses to declare its targets.

set(LYREVANE_WARNINGS -Wall -Wextra -Wno-unused-parameter)
set(LYREVANE_SANITIZER_FLAGS)
if(LYREVANE_SANITIZE)
  list(APPEND LYREVANE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer)
endif()
if(LYREVANE_FUZZ)
  # Coverage for the fuzzers in every library they link; the fuzz targets add the libFuzzer main.
  list(APPEND LYREVANE_SANITIZER_FLAGS -fsanitize=fuzzer-no-link)
endif()
add_compile_options(${LYREVANE_SANITIZER_FLAGS})
add_link_options(${LYREVANE_SANITIZER_FLAGS})

# lyrevane_add_library(NAME SOURCES ... DEPS ...): a static library of one src/ folder.
function(lyrevane_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${LYREVANE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# lyrevane_add_gtest(NAME SOURCES ... DEPS ...): one GoogleTest program, its cases registered with CTest.
function(lyrevane_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${LYREVANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} lyrevane_testsupport GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# lyrevane_add_qtest(NAME SOURCES ... DEPS ...): one Qt Test program for widgets, run offscreen.
function(lyrevane_add_qtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${LYREVANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# lyrevane_add_fuzzer(NAME SOURCES ... DEPS ...): a libFuzzer target, plus a short smoke run in CTest
# over the seed corpus in fuzz/corpus/NAME when it exists, with the dictionary fuzz/NAME.dict when it exists.
function(lyrevane_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set(workdir ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  file(MAKE_DIRECTORY ${workdir})
  if(NOT DEFINED LYREVANE_FUZZ_SMOKE_SECONDS)
    set(LYREVANE_FUZZ_SMOKE_SECONDS 15)
  endif()
  # A fixed seed and hash seed: the smoke run guards the seeds, and a chance finding must not decide whether a
  # build passes. Searching for new findings is the longer runs' job.
  set(options -seed=1 -max_total_time=${LYREVANE_FUZZ_SMOKE_SECONDS} -rss_limit_mb=2048 -timeout=10)
  if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz/${name}.dict)
    list(APPEND options -dict=${PROJECT_SOURCE_DIR}/fuzz/${name}.dict)
  endif()
  if(EXISTS ${corpus})
    add_test(NAME fuzz_smoke_${name} COMMAND ${name} ${options} ${workdir} ${corpus})
  else()
    add_test(NAME fuzz_smoke_${name} COMMAND ${name} ${options} ${workdir})
  endif()
  set_tests_properties(fuzz_smoke_${name} PROPERTIES LABELS fuzz ENVIRONMENT QT_HASH_SEED=0)
endfunction()

include(GoogleTest)
