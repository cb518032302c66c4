#pragma once

// The host interface table of a bundle: filled once by bootstrap, in the order
// of request, when the host initialises the module. Every other part of the
// framework and the views call the host only through these pointers.

#include "pepper/ppapi.h"
#include "plugins/framework/PluginExport.h"

extern const PPB_Core* g_core_interface;
extern const PPB_Instance* g_instance_interface;
extern const PPB_ImageData* g_image_data_interface;
extern const PPB_Graphics2D* g_graphics_2d_interface;
extern const PPB_Graphics3D* g_graphics_3d_interface;
extern const PPB_View* g_view_interface;
extern const PPB_InputEvent* g_input_interface;
extern const PPB_MouseInputEvent* g_mouse_interface;
extern const PPB_MouseCursor* g_mouse_cursor_interface;
extern const PPB_KeyboardInputEvent* g_keyboard_interface;
extern const PPB_Var* g_var_interface;
extern const PPB_VarDictionary* g_dictionary_interface;
extern const PPB_VarArray* g_array_interface;
extern const PPB_Messaging* g_message_interface;
extern const PPB_MessageLoop* g_message_loop_interface;

extern "C" {
// Fills the table, then hands getInterface to the OpenGL ES 2 binding. False
// when the host lacks one of the interfaces (the module then refuses to start).
PLUGIN_EXPORT bool bootstrap(PPB_GetInterface getInterface);
}
