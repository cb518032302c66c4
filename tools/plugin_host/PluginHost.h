#pragma once

// A plug-in host that plays the meeting page: loads one bundle, serves the
// host interfaces, creates instances with element attributes, and sends them
// view changes, input events and page messages, on a main-thread queue.
// Graphics3D is a real OpenGL ES 2 context of Mesa on a surfaceless EGL
// display with a pbuffer of the requested size; SwapBuffers reads the pixels
// back and keeps the last frame of each instance.
//
// Every required completion callback runs, later on the main thread, also
// when the operation fails. One host per process; its methods run on the
// thread that created it.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pepper/ppapi.h"
#include "plugin_host/MainLoop.h"

namespace plugin_host {

// A frame read back from a swap (or a 2D flush): R G B A rows, top row first.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    // The pixel at (x, y) from the top left.
    const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

struct InputEventSpec {
    PP_InputEvent_Type type = PP_INPUTEVENT_TYPE_UNDEFINED;
    PP_InputEvent_MouseButton button = PP_INPUTEVENT_MOUSEBUTTON_NONE;
    PP_Point position = {0, 0};
    PP_Point movement = {0, 0};
    uint32_t keyCode = 0;
};

struct LeakedResource {
    PP_Resource resource;
    std::string kind;
    int refs;
};

class PluginHost {
public:
    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    static PluginHost* current();

    // Loads "<Name>.plugin" (its Info.plist names the executable), resolves
    // the three entry points and initialises the module. False with `error`
    // set when the bundle is missing, lacks an export or refuses to start.
    bool load(const std::string& bundlePath, std::string& error);
    // The bundle's PPP_GetInterface.
    const void* pluginInterface(const char* name) const;

    // An element with these attributes ("type", "id", ...); 0 on failure.
    PP_Instance createInstance(const std::vector<std::pair<std::string, std::string>>& attributes);
    // A view change: the element's rectangle in page units and the device scale.
    void changeView(PP_Instance instance, PP_Rect rect, float deviceScale);
    // True when the plug-in consumed the event.
    bool sendInput(PP_Instance instance, const InputEventSpec& event);
    // A page message from JSON text (objects, arrays, strings, numbers,
    // booleans, null); false when the text is not JSON.
    bool sendMessage(PP_Instance instance, const std::string& json);
    // Destroys the instance, runs the queue until it is idle, and returns the
    // resources the instance still holds (also printed to standard error).
    std::vector<LeakedResource> destroyInstance(PP_Instance instance);

    MainLoop& loop() { return m_loop; }
    // Runs the main-thread queue until `done` or the timeout.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        return m_loop.runUntil(done, timeout);
    }
    bool drain(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        return m_loop.drain(timeout);
    }

    // Swaps and 2D flushes completed for the instance so far.
    uint64_t framesShown(PP_Instance instance) const;
    // The instance's last frame; empty before the first.
    Frame lastFrame(PP_Instance instance) const;
    // Writes the last frame as PNG; false when there is none or the file fails.
    bool snapshot(PP_Instance instance, const std::string& path) const;
    // The resources the instance holds now.
    std::vector<LeakedResource> resourcesOf(PP_Instance instance) const;
    // Device calls (make current, swap, flush, resize) that named a resource
    // which is no live device of that kind, such as a released context.
    uint64_t staleDeviceCalls() const;
    // Messages the plug-in posted to the page (as JSON text) and the last cursor.
    std::vector<std::string> postedMessages(PP_Instance instance) const;
    int lastCursorType(PP_Instance instance) const;
    // The event classes the instance asked to filter.
    uint32_t inputFilter(PP_Instance instance) const;

    // The host's interface lookup, for code that initialises a module itself.
    static PPB_GetInterface interfaces();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    MainLoop m_loop;
};

// Writes R G B A rows as a PNG (fast compression); false on failure.
bool writePNG(const std::string& path, const Frame& frame);

}  // namespace plugin_host
