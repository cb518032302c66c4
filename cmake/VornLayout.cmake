# Install layout of the product, under the install prefix, as an installation
# lays it out under the root. The bundles keep their product names, spaces
# included.
set(VORN_INSTALL_ROOT "Library/Application Support/Fenwrel/VornApp")
set(VORN_ROUTE_APP "${VORN_INSTALL_ROOT}/VornRoute.app")
set(VORN_ROUTE_CONTENTS "${VORN_ROUTE_APP}/Contents")
set(VORN_ROUTE_FRAMEWORKS "${VORN_ROUTE_CONTENTS}/Frameworks")
set(VORN_ROUTE_MACOS "${VORN_ROUTE_CONTENTS}/MacOS")
set(VORN_ROUTE_RESOURCES "${VORN_ROUTE_CONTENTS}/Resources")

# The launcher bundle in the build tree, laid out as installed, so programs
# run from the build folder find their helpers and frameworks.
set(VORN_BUILD_ROUTE_APP "${PROJECT_BINARY_DIR}/bundles/VornRoute.app")
set(VORN_BUILD_FRAMEWORKS "${VORN_BUILD_ROUTE_APP}/Contents/Frameworks")

# The mini application beside the launcher, its helper in its own Frameworks
# folder; both load libBrindle and the engine from the launcher's Frameworks.
set(VORN_MINI_APP "${VORN_INSTALL_ROOT}/VornMini.app")
set(VORN_MINI_CONTENTS "${VORN_MINI_APP}/Contents")
set(VORN_MINI_FRAMEWORKS "${VORN_MINI_CONTENTS}/Frameworks")
set(VORN_MINI_MACOS "${VORN_MINI_CONTENTS}/MacOS")
set(VORN_MINI_RESOURCES "${VORN_MINI_CONTENTS}/Resources")
set(VORN_BUILD_MINI_APP "${PROJECT_BINARY_DIR}/bundles/VornMini.app")

# vorn_bundle_resources(<program target> BUILD <bundle folder> INSTALL <installed Contents folder>
#                       RESOURCES <name>...)
#   The resources of an application bundle, each a path under the calling
#   folder's resources/ (sub-folders kept), and its resources/Info.plist: copied
#   into <bundle folder>/Contents after <program target> is built, and
#   installed under <installed Contents folder>.
function(vorn_bundle_resources target)
  cmake_parse_arguments(ARG "" "BUILD;INSTALL" "RESOURCES" ${ARGN})
  set(source "${CMAKE_CURRENT_SOURCE_DIR}/resources")
  set(folders "${ARG_BUILD}/Contents/Resources")
  set(copies)
  foreach(name ${ARG_RESOURCES})
    get_filename_component(folder "${name}" DIRECTORY)
    list(APPEND folders "${ARG_BUILD}/Contents/Resources/${folder}")
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}/${name}"
         "${ARG_BUILD}/Contents/Resources/${name}")
    install(FILES "${source}/${name}" DESTINATION "${ARG_INSTALL}/Resources/${folder}")
  endforeach()
  list(REMOVE_DUPLICATES folders)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folders}
    ${copies}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}/Info.plist" "${ARG_BUILD}/Contents/Info.plist")
  install(FILES "${source}/Info.plist" DESTINATION "${ARG_INSTALL}")
endfunction()
