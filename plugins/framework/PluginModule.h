#pragma once

// The entry points every bundle exports, and the module functions beneath
// them. All run on the host's main thread.

#include <string>

#include "CoreFoundation/CoreFoundation.h"
#include "pepper/ppapi.h"
#include "plugins/framework/PluginExport.h"

extern "C" {
PLUGIN_EXPORT int32_t PPP_InitializeModule(PP_Module module, PPB_GetInterface getInterface);
PLUGIN_EXPORT const void* PPP_GetInterface(const char* name);
PLUGIN_EXPORT void PPP_ShutdownModule();

// Whether the first key of the bundle's WebPluginMIMETypes is registered here.
PLUGIN_EXPORT bool supportsBundle(CFBundleRef bundle);
// Each view's load-time registration calls it, so the entry points stay linked.
PLUGIN_EXPORT void ppapi_export_dummy();

PLUGIN_EXPORT PP_Bool Instance_DidCreate(PP_Instance instance, uint32_t argc, const char* argn[],
                                         const char* argv[]);
PLUGIN_EXPORT void Instance_DidDestroy(PP_Instance instance);
PLUGIN_EXPORT void Instance_DidChangeView(PP_Instance instance, PP_Resource view);
PLUGIN_EXPORT void Instance_DidChangeFocus(PP_Instance instance, PP_Bool hasFocus);
PLUGIN_EXPORT PP_Bool Instance_HandleDocumentLoad(PP_Instance instance, PP_Resource urlLoader);
PLUGIN_EXPORT PP_Bool InputEvent_HandleInputEvent(PP_Instance instance, PP_Resource event);
PLUGIN_EXPORT void Plugin_HandleMessage(PP_Instance instance, PP_Var message);
}

// The executable name of the bundle in "<main bundle>/../../PlugIns" whose
// first MIME type is registered here; the last match wins; empty for none.
PLUGIN_EXPORT std::string GetBundleName();
