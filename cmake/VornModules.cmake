# vorn_add_module_folders(<folder>...)
#   Adds each folder that has a CMakeLists.txt of its own; a module takes part
#   in the build once it has one.
function(vorn_add_module_folders)
  foreach(dir IN LISTS ARGN)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# vorn_add_each_subfolder(): every immediate subfolder of the current source
# folder that has a CMakeLists.txt.
function(vorn_add_each_subfolder)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  vorn_add_module_folders(${dirs})
endfunction()
