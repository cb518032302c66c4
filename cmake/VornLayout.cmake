# Install layout of the product, under the install prefix. The bundles keep
# their product names, spaces included.
set(VORN_ROUTE_APP "VornRoute.app")
set(VORN_ROUTE_CONTENTS "${VORN_ROUTE_APP}/Contents")
set(VORN_ROUTE_FRAMEWORKS "${VORN_ROUTE_CONTENTS}/Frameworks")
set(VORN_ROUTE_MACOS "${VORN_ROUTE_CONTENTS}/MacOS")
set(VORN_ROUTE_RESOURCES "${VORN_ROUTE_CONTENTS}/Resources")
