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
