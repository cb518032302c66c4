# Wardsvcd: start-up, run loop and command router (daemon_core), and the
# program itself, installed into the install root beside its update.ini.
add_library(daemon_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SVCDRouter.cc
  ${CMAKE_CURRENT_LIST_DIR}/Wardsvcd.cc
)
target_include_directories(daemon_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(daemon_core PUBLIC web_service daemon_util ipc xlog common toolkit Threads::Threads)

add_executable(Wardsvcd ${CMAKE_CURRENT_LIST_DIR}/main.cc)
target_link_libraries(Wardsvcd PRIVATE daemon_core daemon_update)
install(TARGETS Wardsvcd RUNTIME DESTINATION "Library/Application Support/Fenwrel/VornApp")

# The tools are configured after the daemon, so the process tests' links to
# them are made once every folder has been read.
function(daemon_core_link_test_tools)
  if(NOT TARGET daemon_tests)
    return()
  endif()
  target_link_libraries(daemon_tests PRIVATE log_reader)
  add_dependencies(daemon_tests Wardsvcd vorn_agent)
  # The daemon folder's own list of such programs is read before tools/ exists.
  foreach(tool vorn_update_service vorn_log_reader)
    if(TARGET ${tool})
      add_dependencies(daemon_tests ${tool})
    endif()
  endforeach()
  target_compile_definitions(daemon_tests PRIVATE
    WARDSVCD_PATH="$<TARGET_FILE:Wardsvcd>"
    VORN_AGENT_PATH="$<TARGET_FILE:vorn_agent>")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL daemon_core_link_test_tools)
