# vorn_add_tests(<module> SOURCES ... [LIBS ...])
#
# One GoogleTest executable per module, "<module>_tests", registered with
# CTest under the label <module>. Every test runs with a fresh temporary
# VORN_ROOT from the shared test main (tools/testing).
if(VORN_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(vorn_add_tests module)
  if(NOT VORN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(target ${module}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE vorn_test_main ${ARG_LIBS} GTest::gmock)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${module} TIMEOUT 300)
endfunction()
