#pragma once

// One embedded element: its instance, its view (one reference) and the
// device scale of its last view change. Translates the host's view changes,
// input events and page messages into calls on the view. Main thread only.

#include "pepper/ppapi.h"
#include "plugins/framework/MouseEvent.h"

class PluginView;

class PluginObject {
public:
    PluginObject(PP_Instance instance, uint32_t argc, const char* argn[], const char* argv[]);
    ~PluginObject();
    PluginObject(const PluginObject&) = delete;
    PluginObject& operator=(const PluginObject&) = delete;

    PP_Instance instance() const { return m_instance; }
    PluginView* view() const { return m_view; }

    void changeView(PP_Resource view);
    PP_Bool handleInputEvent(PP_Resource event);
    void handleMouse(PP_Resource event);
    void handleMouseDown(PP_Resource event);
    void handleMouseUp(PP_Resource event);
    void handleMouseMove(PP_Resource event);
    void handleMouseDragged(PP_Resource event);
    void handleMouseEnter(PP_Resource event);
    void handleMouseExit(PP_Resource event);
    bool handleKeyDown(PP_Resource event);
    void formatMousePos(MouseEvent& event);
    void handleMessage(PP_Var message);

private:
    MouseEvent scaledEvent(PP_Resource event);

    PluginView* m_view = nullptr;
    PP_Instance m_instance;
    float m_deviceScale = 1.0f;
};

MouseEvent mouseEventMake(PP_Resource event);
