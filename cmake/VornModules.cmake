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

# vorn_face(<target> [PREFIX <path> | BY_NAME] [PUBLIC <header>...] [PRIVATE <header>...])
#
# Gives a library its face. Headers are named relative to the current source
# folder, and users include them by PREFIX/<header>; PREFIX defaults to the
# folder's path from the project root ("daemon/update" -> #include
# "daemon/update/EnvManager.h"); BY_NAME means no prefix, for headers that the
# system's design names by their file name alone. Users of the target see its PUBLIC headers
# and nothing else; the target's own sources see both lists. Each list is laid
# out as links under the build folder, so an include of a header that is not
# in the target's face does not compile. Every face is also written to
# <build>/faces.txt for scripts/check-includes.
function(vorn_face target)
  cmake_parse_arguments(ARG "BY_NAME" "PREFIX" "PUBLIC;PRIVATE" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_BY_NAME)
    set(ARG_PREFIX "")
  elseif(NOT DEFINED ARG_PREFIX)
    set(ARG_PREFIX ${folder})
  endif()
  set(face ${PROJECT_BINARY_DIR}/faces/${target})
  file(REMOVE_RECURSE ${face})
  foreach(kind PUBLIC PRIVATE)
    foreach(header IN LISTS ARG_${kind})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        message(FATAL_ERROR "${target}: face header ${folder}/${header} is missing")
      endif()
      if(ARG_PREFIX STREQUAL "")
        set(name ${header})
      else()
        set(name ${ARG_PREFIX}/${header})
      endif()
      set(places own)
      if(kind STREQUAL "PUBLIC")
        list(APPEND places public)
      endif()
      foreach(place IN LISTS places)
        get_filename_component(dir ${face}/${place}/${name} DIRECTORY)
        file(MAKE_DIRECTORY ${dir})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${face}/${place}/${name} SYMBOLIC)
      endforeach()
      string(TOLOWER ${kind} word)
      set_property(GLOBAL APPEND PROPERTY VORN_FACES "${word} ${name} ${folder}/${header} ${folder}")
    endforeach()
  endforeach()
  file(MAKE_DIRECTORY ${face}/public ${face}/own)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${face}/public)
  else()
    target_include_directories(${target} PUBLIC ${face}/public PRIVATE ${face}/own)
  endif()
  set_property(TARGET ${target} PROPERTY VORN_FACE_OWN ${face}/own)
  set(VORN_INCLUDE_PREFIX "${ARG_PREFIX}" PARENT_SCOPE)
endfunction()

# vorn_include_root(<folder>): a folder whose headers users include by their
# path below it, as the system's design names them ("xlogger/xlogger.h" below
# Toolkit/toolkit). Every header there is public, except under tests/.
function(vorn_include_root folder)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
  set_property(GLOBAL APPEND PROPERTY VORN_FACES "root ${relative}")
  set(VORN_INCLUDE_PREFIX "" PARENT_SCOPE)
endfunction()

# Writes <build>/faces.txt once the whole project is read.
function(vorn_write_faces)
  get_property(faces GLOBAL PROPERTY VORN_FACES)
  list(JOIN faces "\n" text)
  file(WRITE ${PROJECT_BINARY_DIR}/faces.txt "${text}\n")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vorn_write_faces)
