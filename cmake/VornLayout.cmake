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
