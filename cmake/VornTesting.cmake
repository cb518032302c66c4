# vorn_add_tests(<module> SOURCES ... [LIBS ...] [LABELS ...] [COSTS <test> <seconds> ...])
#
# One GoogleTest executable per module, "<module>_tests", registered with
# CTest under the label <module> (or under LABELS when given). Every test runs with a fresh temporary
# VORN_ROOT from the shared test main (tools/testing).
# COSTS names the tests that wait out a real time-out, with about how long
# they take: CTest starts tests of a higher COST first, so on a fresh machine
# (no timings of an earlier run) they overlap the rest instead of ending it.
if(VORN_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(vorn_add_tests module)
  if(NOT VORN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;COSTS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS ${module})
  endif()
  set(target ${module}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE vorn_test_main ${ARG_LIBS} GTest::gmock)
  vorn_test_face(${target} ${ARG_LIBS})
  # NO_PRETTY_VALUES: a parameterised test is named by its parameter's name
  # alone ("Failures/UpdateFailureTest.EndsWith.../NoCheckUrl"), without the
  # value repeated after "  # GetParam() =", so the names stay short.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 300)
  # Labels are set after discovery: the discovery passes its properties on as
  # a flat list, which cannot carry a list of labels.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${labels_file}
    "foreach(name IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${name}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
    "endforeach()\n")
  list(LENGTH ARG_COSTS cost_count)
  math(EXPR cost_last "${cost_count} - 1")
  if(cost_count GREATER 0)
    foreach(at RANGE 0 ${cost_last} 2)
      math(EXPR value_at "${at} + 1")
      list(GET ARG_COSTS ${at} cost_test)
      list(GET ARG_COSTS ${value_at} cost_seconds)
      file(APPEND ${labels_file}
        "list(FIND ${target}_TESTS \"${cost_test}\" found)\n"
        "if(found LESS 0)\n"
        "  message(WARNING \"${target}: COSTS names '${cost_test}', which is no test\")\n"
        "else()\n"
        "  set_tests_properties(\"${cost_test}\" PROPERTIES COST ${cost_seconds})\n"
        "endif()\n")
    endforeach()
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# vorn_test_face(<test target> <lib>...)
#   A module's tests see the whole face of the module's own libraries, its
#   internal headers included, and their own tests/ folder as
#   "<prefix>/tests/...". Libraries of other modules show only their public
#   headers.
function(vorn_test_face target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(lib IN LISTS ARGN)
    if(NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(own ${lib} VORN_FACE_OWN)
    get_target_property(dir ${lib} SOURCE_DIR)
    file(RELATIVE_PATH from ${CMAKE_CURRENT_SOURCE_DIR} ${dir})
    if(own AND NOT from MATCHES "^\\.\\.")
      target_include_directories(${target} PRIVATE ${own})
    endif()
  endforeach()
  if(DEFINED VORN_INCLUDE_PREFIX)
    set(prefix "${VORN_INCLUDE_PREFIX}")
  else()
    set(prefix ${folder})
  endif()
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests AND NOT prefix STREQUAL "")
    set(link ${PROJECT_BINARY_DIR}/faces/${target}/own/${prefix}/tests)
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${link})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/tests ${link} SYMBOLIC)
    target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/faces/${target}/own)
    set_property(GLOBAL APPEND PROPERTY VORN_FACES "tests ${prefix}/tests ${folder}/tests ${folder}")
  endif()
endfunction()
