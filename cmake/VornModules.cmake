# vorn_add_module_folders(<folder>...)
#   Adds each listed folder. A listed folder that is missing, or that has no
#   CMakeLists.txt, stops the configuration: the list names what exists.
function(vorn_add_module_folders)
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${dir}/CMakeLists.txt)
      message(FATAL_ERROR "listed module folder ${dir} is missing or has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()

# vorn_add_each_subfolder(): every immediate subfolder of the current source
# folder that has a CMakeLists.txt (one folder a tool, one folder a benchmark).
function(vorn_add_each_subfolder)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
