# vorn_add_plugin_bundle(<Name>
#     MIME_TYPE <type>
#     SOURCES <file>...
#     [LIBS <target>...]
#     [EXPORTS <C symbol or glob>...]
#     [CXX_EXPORTS <demangled C++ name, or a glob ending in '*'>...]
#     [NO_INSTALL])
#
# Builds the plug-in bundle "<Name>.plugin": the shared object
# "<Name>.plugin/Contents/MacOS/<Name>" beside "Contents/Info.plist", which
# names the executable and the one MIME type in WebPluginMIMETypes. Bundles
# are built into ${CMAKE_BINARY_DIR}/PlugIns (the host finds them there as
# the installed product does in its PlugIns folder) and installed under
# ${VORN_PLUGINS_DIR}.
#
# The plug-in framework is linked whole, every symbol is hidden, and a version
# script exports exactly the entry names: the framework's C names
# (VORN_PLUGIN_EXPORTS), the plug-in log's (PLUGIN_LOG_EXPORTS), the
# framework's C++ names (VORN_PLUGIN_CXX_EXPORTS: demangled names and globs),
# and the bundle's own EXPORTS and CXX_EXPORTS, so that two bundles in one process never share a registry or a static. Calls
# inside a bundle bind to the bundle itself (-Bsymbolic).
set(VORN_PLUGINS_DIR "${VORN_INSTALL_ROOT}/PlugIns")
set(VORN_PLUGINS_BUILD_DIR "${CMAKE_BINARY_DIR}/PlugIns")

set(VORN_PLUGIN_EXPORTS
  # module entry
  PPP_InitializeModule PPP_GetInterface PPP_ShutdownModule
  bootstrap supportsBundle ppapi_export_dummy
  Instance_DidCreate Instance_DidDestroy Instance_DidChangeView Instance_DidChangeFocus
  Instance_HandleDocumentLoad InputEvent_HandleInputEvent Plugin_HandleMessage
  # image utilities
  CGImageCreateFromPath CGImageBGRACreate CGImageCopyImagePixels CGImageSave CGImagesSave
  CGImageCreateWithTestData CGImageCreateWhiteBackground CGImageFlipCreate CGImageFlipCreateAndMerge
)
set(VORN_PLUGIN_CXX_EXPORTS
  "GetBundleName*" "expandedTilde*" "ConvertFrameFormat*"
  "PP_ImageDataFromCGImage*" "PP_GraphicsDrawImage*" "PP_GraphicsRedrawImage*"
  "PPB_DictionaryCopyValue*" "PPB_DictionaryGetIntValue*" "PPB_DictionaryAddValue*"
)

set(VORN_PLUGIN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vorn_add_plugin_bundle name)
  cmake_parse_arguments(ARG "NO_INSTALL" "MIME_TYPE" "SOURCES;LIBS;EXPORTS;CXX_EXPORTS" ${ARGN})
  if(NOT ARG_MIME_TYPE)
    message(FATAL_ERROR "vorn_add_plugin_bundle(${name}): MIME_TYPE is required")
  endif()
  set(bundle "${VORN_PLUGINS_BUILD_DIR}/${name}.plugin")

  set(c_names ${VORN_PLUGIN_EXPORTS} ${PLUGIN_LOG_EXPORTS} ${ARG_EXPORTS})
  set(cxx_names ${VORN_PLUGIN_CXX_EXPORTS} ${ARG_CXX_EXPORTS})
  set(script "{\n  global:\n")
  foreach(sym IN LISTS c_names)
    string(APPEND script "    ${sym};\n")
  endforeach()
  string(APPEND script "    extern \"C++\" {\n")
  foreach(sym IN LISTS cxx_names)
    string(APPEND script "      \"${sym}\";\n")
  endforeach()
  string(APPEND script "    };\n  local: *;\n};\n")
  # Globs must not be quoted, or they match literally.
  string(REGEX REPLACE "\"([^\"\n]*[*])\"" "\\1" script "${script}")
  set(version_script "${CMAKE_CURRENT_BINARY_DIR}/${name}.exports")
  # Written only when it changes: the bundle relinks whenever this file is newer.
  file(CONFIGURE OUTPUT "${version_script}" CONTENT "${script}" @ONLY)

  set(BUNDLE_NAME ${name})
  set(BUNDLE_MIME_TYPE ${ARG_MIME_TYPE})
  configure_file(${VORN_PLUGIN_CMAKE_DIR}/Info.plist.in "${bundle}/Contents/Info.plist" @ONLY)

  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,plugin_framework>" ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/MacOS"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${version_script}")
  target_link_options(${name} PRIVATE "LINKER:--version-script=${version_script}" "LINKER:-Bsymbolic")
  # Installed, the bundle finds libscale in the launcher's Frameworks folder.
  file(RELATIVE_PATH to_frameworks "/${VORN_PLUGINS_DIR}/${name}.plugin/Contents/MacOS" "/${VORN_ROUTE_FRAMEWORKS}")
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_frameworks}")

  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION "${VORN_PLUGINS_DIR}/${name}.plugin/Contents/MacOS")
    install(FILES "${bundle}/Contents/Info.plist" DESTINATION "${VORN_PLUGINS_DIR}/${name}.plugin/Contents")
  endif()
endfunction()
