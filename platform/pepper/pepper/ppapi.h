#pragma once

// The browser plug-in interface as the plug-in bundles use it: the scalar
// types, structures and constants they read, and one function table per host
// interface holding the calls they make, in the order the bundles request
// them. The three tables the bundles answer follow, then the OpenGL ES 2
// binding, which the host serves through a private interface of its own.
//
// The host (tools/plugin_host) fills every table; a slot the bundles never
// call is not part of this declaration.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// --- Scalars --------------------------------------------------------------

typedef int32_t PP_Instance;
typedef int32_t PP_Resource;
typedef int32_t PP_Module;
typedef double PP_Time;
typedef double PP_TimeTicks;

typedef enum { PP_FALSE = 0, PP_TRUE = 1 } PP_Bool;

// Result codes of the asynchronous calls.
enum {
    PP_OK = 0,
    PP_OK_COMPLETIONPENDING = -1,
    PP_ERROR_FAILED = -2,
    PP_ERROR_ABORTED = -3,
    PP_ERROR_BADARGUMENT = -4,
    PP_ERROR_BADRESOURCE = -5,
    PP_ERROR_NOINTERFACE = -6,
    PP_ERROR_NOACCESS = -7,
    PP_ERROR_NOMEMORY = -8,
    PP_ERROR_INPROGRESS = -11,
    PP_ERROR_WRONG_THREAD = -52,
};

// --- Geometry -------------------------------------------------------------

struct PP_Point {
    int32_t x;
    int32_t y;
};
struct PP_FloatPoint {
    float x;
    float y;
};
struct PP_Size {
    int32_t width;
    int32_t height;
};
struct PP_Rect {
    struct PP_Point point;
    struct PP_Size size;
};

// --- Completion callbacks ---------------------------------------------------

typedef void (*PP_CompletionCallback_Func)(void* user_data, int32_t result);

// flags 0: the callback is required and always runs, later and on the
// thread the call was made on, with the result of the operation.
enum { PP_COMPLETIONCALLBACK_FLAG_NONE = 0, PP_COMPLETIONCALLBACK_FLAG_OPTIONAL = 1 };

struct PP_CompletionCallback {
    PP_CompletionCallback_Func func;
    void* user_data;
    int32_t flags;
};

static inline struct PP_CompletionCallback PP_MakeCompletionCallback(PP_CompletionCallback_Func func,
                                                                     void* user_data) {
    struct PP_CompletionCallback cb = {func, user_data, PP_COMPLETIONCALLBACK_FLAG_NONE};
    return cb;
}

// --- Vars -----------------------------------------------------------------

typedef enum {
    PP_VARTYPE_UNDEFINED = 0,
    PP_VARTYPE_NULL = 1,
    PP_VARTYPE_BOOL = 2,
    PP_VARTYPE_INT32 = 3,
    PP_VARTYPE_DOUBLE = 4,
    PP_VARTYPE_STRING = 5,
    PP_VARTYPE_OBJECT = 6,
    PP_VARTYPE_ARRAY = 7,
    PP_VARTYPE_DICTIONARY = 8,
    PP_VARTYPE_ARRAY_BUFFER = 9,
    PP_VARTYPE_RESOURCE = 10,
} PP_VarType;

union PP_VarValue {
    PP_Bool as_bool;
    int32_t as_int;
    double as_double;
    int64_t as_id;  // strings, arrays, dictionaries: a host-side reference
};

struct PP_Var {
    PP_VarType type;
    int32_t padding;
    union PP_VarValue value;
};

static inline struct PP_Var PP_MakeUndefined(void) {
    struct PP_Var v = {PP_VARTYPE_UNDEFINED, 0, {PP_FALSE}};
    return v;
}
static inline struct PP_Var PP_MakeInt32(int32_t value) {
    struct PP_Var v = {PP_VARTYPE_INT32, 0, {PP_FALSE}};
    v.value.as_int = value;
    return v;
}
static inline struct PP_Var PP_MakeDouble(double value) {
    struct PP_Var v = {PP_VARTYPE_DOUBLE, 0, {PP_FALSE}};
    v.value.as_double = value;
    return v;
}
static inline struct PP_Var PP_MakeBool(PP_Bool value) {
    struct PP_Var v = {PP_VARTYPE_BOOL, 0, {PP_FALSE}};
    v.value.as_bool = value;
    return v;
}

// --- Image data -------------------------------------------------------------

typedef enum { PP_IMAGEDATAFORMAT_BGRA_PREMUL = 0, PP_IMAGEDATAFORMAT_RGBA_PREMUL = 1 } PP_ImageDataFormat;

struct PP_ImageDataDesc {
    PP_ImageDataFormat format;
    struct PP_Size size;
    int32_t stride;
};

// --- Graphics3D attributes -------------------------------------------------

enum {
    PP_GRAPHICS3DATTRIB_ALPHA_SIZE = 0x3021,
    PP_GRAPHICS3DATTRIB_NONE = 0x3038,
    PP_GRAPHICS3DATTRIB_HEIGHT = 0x3056,
    PP_GRAPHICS3DATTRIB_WIDTH = 0x3057,
};

// --- Input events -----------------------------------------------------------

typedef enum {
    PP_INPUTEVENT_TYPE_UNDEFINED = -1,
    PP_INPUTEVENT_TYPE_MOUSEDOWN = 0,
    PP_INPUTEVENT_TYPE_MOUSEUP = 1,
    PP_INPUTEVENT_TYPE_MOUSEMOVE = 2,
    PP_INPUTEVENT_TYPE_MOUSEENTER = 3,
    PP_INPUTEVENT_TYPE_MOUSELEAVE = 4,
    PP_INPUTEVENT_TYPE_WHEEL = 5,
    PP_INPUTEVENT_TYPE_RAWKEYDOWN = 6,
    PP_INPUTEVENT_TYPE_KEYDOWN = 7,
    PP_INPUTEVENT_TYPE_KEYUP = 8,
    PP_INPUTEVENT_TYPE_CHAR = 9,
    PP_INPUTEVENT_TYPE_CONTEXTMENU = 10,
} PP_InputEvent_Type;

typedef enum {
    PP_INPUTEVENT_CLASS_MOUSE = 1 << 0,
    PP_INPUTEVENT_CLASS_KEYBOARD = 1 << 1,
    PP_INPUTEVENT_CLASS_WHEEL = 1 << 2,
} PP_InputEvent_Class;

typedef enum {
    PP_INPUTEVENT_MOUSEBUTTON_NONE = -1,
    PP_INPUTEVENT_MOUSEBUTTON_LEFT = 0,
    PP_INPUTEVENT_MOUSEBUTTON_MIDDLE = 1,
    PP_INPUTEVENT_MOUSEBUTTON_RIGHT = 2,
} PP_InputEvent_MouseButton;

typedef enum {
    PP_MOUSECURSOR_TYPE_CUSTOM = -1,
    PP_MOUSECURSOR_TYPE_POINTER = 0,
    PP_MOUSECURSOR_TYPE_NONE = 37,
} PP_MouseCursor_Type;

// --- Host interfaces, in the order the bundles request them ---------------

typedef const void* (*PPB_GetInterface)(const char* interface_name);

#define PPB_CORE_INTERFACE_1_0 "PPB_Core;1.0"
struct PPB_Core_1_0 {
    void (*AddRefResource)(PP_Resource resource);
    void (*ReleaseResource)(PP_Resource resource);
    PP_TimeTicks (*GetTimeTicks)(void);
    // Runs `callback` with `result` on the main thread after `delay_in_milliseconds`;
    // may be called from any thread.
    void (*CallOnMainThread)(int32_t delay_in_milliseconds, struct PP_CompletionCallback callback,
                             int32_t result);
    PP_Bool (*IsMainThread)(void);
};
typedef struct PPB_Core_1_0 PPB_Core;

#define PPB_INSTANCE_INTERFACE_1_0 "PPB_Instance;1.0"
struct PPB_Instance_1_0 {
    PP_Bool (*BindGraphics)(PP_Instance instance, PP_Resource device);
};
typedef struct PPB_Instance_1_0 PPB_Instance;

#define PPB_IMAGEDATA_INTERFACE_1_0 "PPB_ImageData;1.0"
struct PPB_ImageData_1_0 {
    PP_Resource (*Create)(PP_Instance instance, PP_ImageDataFormat format, const struct PP_Size* size,
                          PP_Bool init_to_zero);
    PP_Bool (*Describe)(PP_Resource image_data, struct PP_ImageDataDesc* desc);
    void* (*Map)(PP_Resource image_data);
    void (*Unmap)(PP_Resource image_data);
};
typedef struct PPB_ImageData_1_0 PPB_ImageData;

#define PPB_GRAPHICS_2D_INTERFACE_1_2 "PPB_Graphics2D;1.2"
struct PPB_Graphics2D_1_2 {
    PP_Resource (*Create)(PP_Instance instance, const struct PP_Size* size, PP_Bool is_always_opaque);
    void (*ReplaceContents)(PP_Resource graphics_2d, PP_Resource image_data);
    int32_t (*Flush)(PP_Resource graphics_2d, struct PP_CompletionCallback callback);
};
typedef struct PPB_Graphics2D_1_2 PPB_Graphics2D;

#define PPB_GRAPHICS_3D_INTERFACE_1_0 "PPB_Graphics3D;1.0"
struct PPB_Graphics3D_1_0 {
    // attrib_list: int32 pairs ending with PP_GRAPHICS3DATTRIB_NONE; 0 on failure.
    PP_Resource (*Create)(PP_Instance instance, PP_Resource share_context, const int32_t attrib_list[]);
    int32_t (*ResizeBuffers)(PP_Resource context, int32_t width, int32_t height);
    int32_t (*SwapBuffers)(PP_Resource context, struct PP_CompletionCallback callback);
};
typedef struct PPB_Graphics3D_1_0 PPB_Graphics3D;

#define PPB_VIEW_INTERFACE_1_2 "PPB_View;1.2"
struct PPB_View_1_2 {
    PP_Bool (*GetRect)(PP_Resource resource, struct PP_Rect* rect);
    float (*GetDeviceScale)(PP_Resource resource);
};
typedef struct PPB_View_1_2 PPB_View;

#define PPB_INPUT_EVENT_INTERFACE_1_0 "PPB_InputEvent;1.0"
struct PPB_InputEvent_1_0 {
    int32_t (*RequestFilteringInputEvents)(PP_Instance instance, uint32_t event_classes);
    PP_InputEvent_Type (*GetType)(PP_Resource event);
};
typedef struct PPB_InputEvent_1_0 PPB_InputEvent;

#define PPB_MOUSE_INPUT_EVENT_INTERFACE_1_1 "PPB_MouseInputEvent;1.1"
struct PPB_MouseInputEvent_1_1 {
    PP_InputEvent_MouseButton (*GetButton)(PP_Resource mouse_event);
    struct PP_Point (*GetPosition)(PP_Resource mouse_event);
    struct PP_Point (*GetMovement)(PP_Resource mouse_event);
};
typedef struct PPB_MouseInputEvent_1_1 PPB_MouseInputEvent;

#define PPB_MOUSECURSOR_INTERFACE_1_0 "PPB_MouseCursor;1.0"
struct PPB_MouseCursor_1_0 {
    PP_Bool (*SetCursor)(PP_Instance instance, PP_MouseCursor_Type type, PP_Resource image,
                         const struct PP_Point* hot_spot);
};
typedef struct PPB_MouseCursor_1_0 PPB_MouseCursor;

#define PPB_KEYBOARD_INPUT_EVENT_INTERFACE_1_2 "PPB_KeyboardInputEvent;1.2"
struct PPB_KeyboardInputEvent_1_2 {
    uint32_t (*GetKeyCode)(PP_Resource key_event);
};
typedef struct PPB_KeyboardInputEvent_1_2 PPB_KeyboardInputEvent;

#define PPB_VAR_INTERFACE_1_2 "PPB_Var;1.2"
struct PPB_Var_1_2 {
    void (*AddRef)(struct PP_Var var);
    void (*Release)(struct PP_Var var);
    struct PP_Var (*VarFromUtf8)(const char* data, uint32_t len);
    // The var's text (not terminated) and its byte length; null for a non-string.
    const char* (*VarToUtf8)(struct PP_Var var, uint32_t* len);
};
typedef struct PPB_Var_1_2 PPB_Var;

#define PPB_VAR_DICTIONARY_INTERFACE_1_0 "PPB_VarDictionary;1.0"
struct PPB_VarDictionary_1_0 {
    struct PP_Var (*Create)(void);
    // A new reference to the value, undefined when the key is absent.
    struct PP_Var (*Get)(struct PP_Var dict, struct PP_Var key);
    PP_Bool (*Set)(struct PP_Var dict, struct PP_Var key, struct PP_Var value);
};
typedef struct PPB_VarDictionary_1_0 PPB_VarDictionary;

#define PPB_VAR_ARRAY_INTERFACE_1_0 "PPB_VarArray;1.0"
struct PPB_VarArray_1_0 {
    struct PP_Var (*Create)(void);
    struct PP_Var (*Get)(struct PP_Var array, uint32_t index);
    PP_Bool (*Set)(struct PP_Var array, uint32_t index, struct PP_Var value);
    uint32_t (*GetLength)(struct PP_Var array);
};
typedef struct PPB_VarArray_1_0 PPB_VarArray;

#define PPB_MESSAGING_INTERFACE_1_2 "PPB_Messaging;1.2"
struct PPB_Messaging_1_2 {
    void (*PostMessage)(PP_Instance instance, struct PP_Var message);
};
typedef struct PPB_Messaging_1_2 PPB_Messaging;

#define PPB_MESSAGELOOP_INTERFACE_1_0 "PPB_MessageLoop;1.0"
struct PPB_MessageLoop_1_0 {
    PP_Resource (*GetForMainThread)(void);
    int32_t (*PostWork)(PP_Resource message_loop, struct PP_CompletionCallback callback, int64_t delay_ms);
};
typedef struct PPB_MessageLoop_1_0 PPB_MessageLoop;

// --- Interfaces the bundles answer ------------------------------------------

#define PPP_INSTANCE_INTERFACE_1_1 "PPP_Instance;1.1"
struct PPP_Instance_1_1 {
    PP_Bool (*DidCreate)(PP_Instance instance, uint32_t argc, const char* argn[], const char* argv[]);
    void (*DidDestroy)(PP_Instance instance);
    void (*DidChangeView)(PP_Instance instance, PP_Resource view);
    void (*DidChangeFocus)(PP_Instance instance, PP_Bool has_focus);
    PP_Bool (*HandleDocumentLoad)(PP_Instance instance, PP_Resource url_loader);
};
typedef struct PPP_Instance_1_1 PPP_Instance;

#define PPP_INPUT_EVENT_INTERFACE_0_1 "PPP_InputEvent;0.1"
struct PPP_InputEvent_0_1 {
    PP_Bool (*HandleInputEvent)(PP_Instance instance, PP_Resource input_event);
};
typedef struct PPP_InputEvent_0_1 PPP_InputEvent;

#define PPP_MESSAGING_INTERFACE_1_0 "PPP_Messaging;1.0"
struct PPP_Messaging_1_0 {
    void (*HandleMessage)(PP_Instance instance, struct PP_Var message);
};
typedef struct PPP_Messaging_1_0 PPP_Messaging;

// Entry points every bundle exports.
typedef int32_t (*PP_InitializeModule_Func)(PP_Module module, PPB_GetInterface get_browser_interface);
typedef const void* (*PP_GetInterface_Func)(const char* interface_name);
typedef void (*PP_ShutdownModule_Func)(void);

// --- OpenGL ES 2 binding ------------------------------------------------------
//
// GL calls are plain OpenGL ES 2 (Mesa). Which Graphics3D context they reach
// is chosen through the binding: glInitializePPAPI fetches the host's private
// context interface, glSetCurrentContextPPAPI makes a context current for the
// calling thread. A context that is unknown or released leaves no context
// current, so stray GL calls then do nothing.

#define PPB_VORN_GLBINDING_INTERFACE "VornPrivate_GLBinding;1.0"
struct PPB_VornGLBinding {
    void (*SetCurrentContext)(PP_Resource context);
    PP_Resource (*GetCurrentContext)(void);
};

unsigned char glInitializePPAPI(PPB_GetInterface get_browser_interface);
unsigned char glTerminatePPAPI(void);
void glSetCurrentContextPPAPI(PP_Resource context);
PP_Resource glGetCurrentContextPPAPI(void);

#ifdef __cplusplus
}
#endif
