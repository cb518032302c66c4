/*
 * Connects the host's module and instance callbacks to the PluginObject of each live instance.
 * PPP_InitializeModule fills the interface table first and then opens the log; PPP_GetInterface
 * hands out the static callback tables. Instance_DidCreate adds an object to the g_list chain, the
 * view, input and message callbacks look it up there by instance number, and Instance_DidDestroy
 * takes it out. The chain has no lock, so these callbacks must stay on one thread. The log is
 * named after a neighbouring bundle whose MIME type is registered with PluginViewManager.
 */
#include "plugins/framework/PluginModule.h"

#include <cstring>
#include <vector>

#include "plugins/framework/PluginImageUtils.h"
#include "plugins/framework/PluginInterfaces.h"
#include "plugins/framework/PluginLogging.h"
#include "plugins/framework/PluginObject.h"
#include "plugins/framework/PluginViewManager.h"

// Null until bootstrap runs. PluginObject calls through these pointers without testing them, which
// is why a partly filled table must stop the module from starting.
const PPB_Core* g_core_interface = nullptr;
const PPB_Instance* g_instance_interface = nullptr;
const PPB_ImageData* g_image_data_interface = nullptr;
const PPB_Graphics2D* g_graphics_2d_interface = nullptr;
const PPB_Graphics3D* g_graphics_3d_interface = nullptr;
const PPB_View* g_view_interface = nullptr;
const PPB_InputEvent* g_input_interface = nullptr;
const PPB_MouseInputEvent* g_mouse_interface = nullptr;
const PPB_MouseCursor* g_mouse_cursor_interface = nullptr;
const PPB_KeyboardInputEvent* g_keyboard_interface = nullptr;
const PPB_Var* g_var_interface = nullptr;
const PPB_VarDictionary* g_dictionary_interface = nullptr;
const PPB_VarArray* g_array_interface = nullptr;
const PPB_Messaging* g_message_interface = nullptr;
const PPB_MessageLoop* g_message_loop_interface = nullptr;

namespace {

// The live instances; a new node goes to the head.
struct PluginNode {
    // Owned by the node: Instance_DidDestroy deletes the object and then the node.
    PluginObject* object;
    PluginNode* next;
};
PluginNode* g_list = nullptr;

PluginObject* findObject(PP_Instance instance) {
    for (PluginNode* node = g_list; node != nullptr; node = node->next)
        if (node->object->instance() == instance) return node->object;
    return nullptr;
}

// T is deduced from the slot, and the cast from void* is unchecked, so the name passed must belong
// to the slot's type. A missing interface stores null in the slot.
template <typename T>
bool fetch(PPB_GetInterface getInterface, const char* name, const T*& slot) {
    slot = static_cast<const T*>(getInterface(name));
    return slot != nullptr;
}

// Filled by position, so the entries must keep the field order of PPP_Instance. The tables are
// static because the host keeps the pointers it gets from PPP_GetInterface.
const PPP_Instance kInstanceInterface = {Instance_DidCreate, Instance_DidDestroy, Instance_DidChangeView,
                                         Instance_DidChangeFocus, Instance_HandleDocumentLoad};
const PPP_InputEvent kInputEventInterface = {InputEvent_HandleInputEvent};
const PPP_Messaging kMessagingInterface = {Plugin_HandleMessage};

}  // namespace

bool bootstrap(PPB_GetInterface getInterface) {
    if (getInterface == nullptr) return false;
    // The &= does not short-circuit: after one missing interface the remaining ones are still
    // requested and stored, and only the result turns false.
    bool all = true;
    all &= fetch(getInterface, PPB_CORE_INTERFACE_1_0, g_core_interface);
    all &= fetch(getInterface, PPB_INSTANCE_INTERFACE_1_0, g_instance_interface);
    all &= fetch(getInterface, PPB_IMAGEDATA_INTERFACE_1_0, g_image_data_interface);
    all &= fetch(getInterface, PPB_GRAPHICS_2D_INTERFACE_1_2, g_graphics_2d_interface);
    all &= fetch(getInterface, PPB_GRAPHICS_3D_INTERFACE_1_0, g_graphics_3d_interface);
    all &= fetch(getInterface, PPB_VIEW_INTERFACE_1_2, g_view_interface);
    all &= fetch(getInterface, PPB_INPUT_EVENT_INTERFACE_1_0, g_input_interface);
    all &= fetch(getInterface, PPB_MOUSE_INPUT_EVENT_INTERFACE_1_1, g_mouse_interface);
    all &= fetch(getInterface, PPB_MOUSECURSOR_INTERFACE_1_0, g_mouse_cursor_interface);
    all &= fetch(getInterface, PPB_KEYBOARD_INPUT_EVENT_INTERFACE_1_2, g_keyboard_interface);
    all &= fetch(getInterface, PPB_VAR_INTERFACE_1_2, g_var_interface);
    all &= fetch(getInterface, PPB_VAR_DICTIONARY_INTERFACE_1_0, g_dictionary_interface);
    all &= fetch(getInterface, PPB_VAR_ARRAY_INTERFACE_1_0, g_array_interface);
    all &= fetch(getInterface, PPB_MESSAGING_INTERFACE_1_2, g_message_interface);
    all &= fetch(getInterface, PPB_MESSAGELOOP_INTERFACE_1_0, g_message_loop_interface);
    glInitializePPAPI(getInterface);
    return all;
}

int32_t PPP_InitializeModule(PP_Module, PPB_GetInterface getInterface) {
    // Every call site assumes the whole table: a host without one of the
    // interfaces does not get a running module.
    if (!bootstrap(getInterface)) return PP_ERROR_NOINTERFACE;
    // File functions do not expand "~" themselves, so the path is expanded before it reaches
    // InitLog.
    const std::string folder = expandedTilde("~/Library/Logs/Fenwrel");
    // GetBundleName asks PluginViewManager for registered types, so the views must have registered
    // before this runs; with no match the name is empty.
    InitLog(folder.c_str(), GetBundleName().c_str(), 0.8f, 524288000, static_cast<LOG_LEVEL>(2));
    return PP_OK;
}

// Names are compared whole, version included; null tells the host that the interface is not
// implemented.
const void* PPP_GetInterface(const char* name) {
    if (name == nullptr) return nullptr;
    if (std::strcmp(name, PPP_INSTANCE_INTERFACE_1_1) == 0) return &kInstanceInterface;
    if (std::strcmp(name, PPP_INPUT_EVENT_INTERFACE_0_1) == 0) return &kInputEventInterface;
    if (std::strcmp(name, PPP_MESSAGING_INTERFACE_1_0) == 0) return &kMessagingInterface;
    return nullptr;
}

void PPP_ShutdownModule() {}

void ppapi_export_dummy() {}

// Reads the property list through the bundle's URL, so the bundle's code is not loaded just to
// test its type.
bool supportsBundle(CFBundleRef bundle) {
    CFURLRef url = CFBundleCopyBundleURL(bundle);
    if (url == nullptr) return false;
    CFDictionaryRef info = CFBundleCopyInfoDictionaryForURL(url);
    CFRelease(url);
    if (info == nullptr) return false;
    bool supported = false;
    // A borrowed reference, like the key taken from it below: both live only as long as info,
    // which is therefore released last.
    auto mimeTypes = static_cast<CFDictionaryRef>(CFDictionaryGetValue(info, CFSTR("WebPluginMIMETypes")));
    const CFIndex count =
        CFGetTypeID(mimeTypes) == CFDictionaryGetTypeID() ? CFDictionaryGetCount(mimeTypes) : 0;
    if (count > 0) {
        std::vector<const void*> keys(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(mimeTypes, keys.data(), nullptr);
        auto key = static_cast<CFStringRef>(keys[0]);
        if (CFGetTypeID(key) == CFStringGetTypeID()) {
            // Room for the worst case plus the NUL: UTF-8 needs at most 3 bytes per UTF-16 unit,
            // so a 10-unit key gets 31 bytes.
            std::vector<char> text(static_cast<size_t>(
                CFStringGetMaximumSizeForEncoding(CFStringGetLength(key), kCFStringEncodingUTF8) + 1));
            if (CFStringGetCString(key, text.data(), static_cast<CFIndex>(text.size()),
                                   kCFStringEncodingUTF8))
                supported = PluginViewManager::sharedInstance()->supports(text.data());
        }
    }
    CFRelease(info);
    return supported;
}

std::string GetBundleName() {
    std::string name;
    CFURLRef mainURL = CFBundleCopyBundleURL(CFBundleGetMainBundle());
    if (mainURL == nullptr) return name;
    // The two ".." steps leave the main bundle and its parent folder: /A/B/C.app leads to
    // /A/PlugIns.
    CFURLRef folder = CFURLCreateCopyAppendingPathComponent(nullptr, mainURL, CFSTR("../../PlugIns"), true);
    CFRelease(mainURL);
    if (folder == nullptr) return name;
    CFArrayRef bundles = CFBundleCreateBundlesFromDirectory(nullptr, folder, CFSTR("plugin"));
    CFRelease(folder);
    for (CFIndex i = 0; i < CFArrayGetCount(bundles); ++i) {
        auto bundle = static_cast<CFBundleRef>(const_cast<void*>(CFArrayGetValueAtIndex(bundles, i)));
        if (!supportsBundle(bundle)) continue;
        CFURLRef exe = CFBundleCopyExecutableURL(bundle);
        if (exe == nullptr) continue;
        CFArrayRef parts = CFStringCreateArrayBySeparatingStrings(nullptr, CFURLGetString(exe), CFSTR("/"));
        const CFIndex n = CFArrayGetCount(parts);
        if (n > 0) {
            // May be null when the string has no directly readable UTF-8 storage; name then keeps
            // its earlier value. The pointer belongs to the string inside parts, so it is copied
            // into name before parts is released.
            const char* last = CFStringGetCStringPtr(
                static_cast<CFStringRef>(CFArrayGetValueAtIndex(parts, n - 1)), kCFStringEncodingUTF8);
            if (last != nullptr) name = last;
        }
        if (parts != nullptr) CFRelease(parts);
        CFRelease(exe);
    }
    if (bundles != nullptr) CFRelease(bundles);
    return name;
}

PP_Bool Instance_DidCreate(PP_Instance instance, uint32_t argc, const char* argn[], const char* argv[]) {
    PV_LOG(2, "Instance_DidCreate %d", instance);
    // The object joins the list only after its constructor returns, so a callback arriving during
    // the view's onCreate would not find it. Creation succeeds even when no view matches the
    // arguments.
    auto* object = new PluginObject(instance, argc, argn, argv);
    g_list = new PluginNode{object, g_list};
    return PP_TRUE;
}

void Instance_DidDestroy(PP_Instance instance) {
    PV_LOG(2, "Instance_DidDestroy %d", instance);
    // Walks the links rather than the nodes, so removing the head needs no special case. An
    // unknown instance changes nothing.
    for (PluginNode** link = &g_list; *link != nullptr; link = &(*link)->next) {
        if ((*link)->object->instance() != instance) continue;
        PluginNode* node = *link;
        *link = node->next;
        // The node is already unlinked here, so a lookup made while the view is being destroyed
        // cannot return the dying object.
        delete node->object;
        delete node;
        return;
    }
}

void Instance_DidChangeView(PP_Instance instance, PP_Resource view) {
    PV_LOG(2, "Instance_DidChangeView %d", instance);
    if (PluginObject* object = findObject(instance)) object->changeView(view);
}

void Instance_DidChangeFocus(PP_Instance instance, PP_Bool hasFocus) {
    PV_LOG(2, "Instance_DidChangeFocus %d %d", instance, static_cast<int>(hasFocus));
}

PP_Bool Instance_HandleDocumentLoad(PP_Instance instance, PP_Resource urlLoader) {
    PV_LOG(2, "Instance_HandleDocumentLoad %d %d", instance, urlLoader);
    return PP_TRUE;
}

PP_Bool InputEvent_HandleInputEvent(PP_Instance instance, PP_Resource event) {
    // An event for an unknown instance is reported as not handled, which leaves it to the page.
    PluginObject* object = findObject(instance);
    return object == nullptr ? PP_FALSE : object->handleInputEvent(event);
}

void Plugin_HandleMessage(PP_Instance instance, PP_Var message) {
    if (PluginObject* object = findObject(instance)) object->handleMessage(message);
}
