// The OpenGL ES 2 binding of a bundle: GL calls go straight to Mesa, and the
// host's private interface makes a Graphics3D context current for them.

#include <atomic>

#include "pepper/ppapi.h"

namespace {
std::atomic<const PPB_VornGLBinding*> g_binding{nullptr};
}

unsigned char glInitializePPAPI(PPB_GetInterface get_browser_interface) {
    if (get_browser_interface == nullptr) return 0;
    auto* binding =
        static_cast<const PPB_VornGLBinding*>(get_browser_interface(PPB_VORN_GLBINDING_INTERFACE));
    g_binding.store(binding);
    return binding != nullptr ? 1 : 0;
}

unsigned char glTerminatePPAPI(void) {
    g_binding.store(nullptr);
    return 1;
}

void glSetCurrentContextPPAPI(PP_Resource context) {
    if (const PPB_VornGLBinding* binding = g_binding.load()) binding->SetCurrentContext(context);
}

PP_Resource glGetCurrentContextPPAPI(void) {
    const PPB_VornGLBinding* binding = g_binding.load();
    return binding != nullptr ? binding->GetCurrentContext() : 0;
}
