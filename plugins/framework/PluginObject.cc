/*
 * Ties one host instance to one view: it picks the view from the page's arguments, then translates
 * host geometry and input into view calls. The constructor creates and starts the view, and the
 * destructor stops and releases it. changeView stores the device scale, which later turns mouse
 * coordinates into the same device pixels as the view's size. Input enters through
 * handleInputEvent, which turns events away when there is no view; the mouse handlers beneath it
 * rely on that and use m_view unchecked.
 */
#include "plugins/framework/PluginObject.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "plugins/framework/PluginImageUtils.h"
#include "plugins/framework/PluginInterfaces.h"
#include "plugins/framework/PluginLogging.h"
#include "plugins/framework/PluginView.h"
#include "plugins/framework/PluginViewManager.h"

PluginObject::PluginObject(PP_Instance instance, uint32_t argc, const char* argn[], const char* argv[])
    : m_instance(instance) {
    // Filtering mode makes the host wait for handleInputEvent's answer: PP_FALSE passes the event
    // on to the page, PP_TRUE keeps it.
    g_input_interface->RequestFilteringInputEvents(instance,
                                                   PP_INPUTEVENT_CLASS_MOUSE | PP_INPUTEVENT_CLASS_KEYBOARD);
    std::map<std::string, std::string> args;
    for (uint32_t i = 0; i < argc; ++i) {
        if (argn == nullptr || argv == nullptr || argn[i] == nullptr) continue;
        args.emplace(argn[i], argv[i] != nullptr ? argv[i] : "");  // the first value of a name wins
    }
    // The "type" argument selects the view; without it, or with a type that yields no view, the
    // instance runs without one.
    auto type = args.find("type");
    if (type == args.end()) return;
    m_view = PluginViewManager::sharedInstance()->createPluginView(type->second);
    if (m_view == nullptr) return;
    m_view->setInstance(instance);
    m_view->setArgMap(args);
    // Called last, so the view already has its instance and arguments when it starts.
    m_view->onCreate();
}

PluginObject::~PluginObject() {
    if (m_view == nullptr) return;
    // Must precede the release, which may end the view's life.
    m_view->onDestroy();
    ReferRelease(m_view);
    m_view = nullptr;
}

void PluginObject::changeView(PP_Resource view) {
    PP_Rect rect;
    if (!g_view_interface->GetRect(view, &rect)) return;
    // Stored even when there is no view. Mouse scaling uses this value until the next view change.
    m_deviceScale = g_view_interface->GetDeviceScale(view);
    if (m_view == nullptr) return;
    const CGRect oldFrame = m_view->frame();
    const float width = static_cast<float>(rect.size.width) * m_deviceScale;
    const float height = static_cast<float>(rect.size.height) * m_deviceScale;
    // Only the size is scaled: a 300 x 200 rectangle at (10, 20) with scale 2 gives a 600 x 400
    // frame at (10, 20).
    const CGRect newFrame = CGRectMake(rect.point.x, rect.point.y, width, height);
    PV_LOG(2, "PluginObject::changeView preFrame %f %f frame %f %f", oldFrame.size.width,
           oldFrame.size.height, newFrame.size.width, newFrame.size.height);
    m_view->setFrame(newFrame);
    m_view->setDeviceScale(m_deviceScale);
    // A pure move updates the frame silently. On a size change, which a new scale alone can cause,
    // both callbacks run after setFrame, so the view already reports its new frame; oldFrame had
    // to be read before that.
    if (oldFrame.size.width != newFrame.size.width || oldFrame.size.height != newFrame.size.height) {
        m_view->frameSizeDidChange(newFrame.size, oldFrame.size);
        m_view->frameDidChange(newFrame);
    }
}

MouseEvent mouseEventMake(PP_Resource event) {
    MouseEvent e;
    // Event types not listed in the switch keep a zero type, and reserved has a defined value when
    // formatMousePos multiplies it.
    std::memset(&e, 0, sizeof e);
    const PP_Point position = g_mouse_interface->GetPosition(event);
    const PP_Point movement = g_mouse_interface->GetMovement(event);
    e.x = position.x;
    e.y = position.y;
    e.movementX = movement.x;
    e.movementY = movement.y;
    switch (g_input_interface->GetType(event)) {
        case PP_INPUTEVENT_TYPE_MOUSEDOWN:
            e.type = MouseEventDown;
            break;
        case PP_INPUTEVENT_TYPE_MOUSEUP:
            e.type = MouseEventUp;
            break;
        case PP_INPUTEVENT_TYPE_MOUSEMOVE:
            // The host has no separate drag event: a move with a button held counts as a drag.
            // handleMouse makes the same test, and the two must agree so that the type fits the
            // operation called.
            e.type = g_mouse_interface->GetButton(event) == PP_INPUTEVENT_MOUSEBUTTON_NONE
                         ? MouseEventMove
                         : MouseEventDragged;
            break;
        case PP_INPUTEVENT_TYPE_MOUSEENTER:
            e.type = MouseEventEnter;
            break;
        case PP_INPUTEVENT_TYPE_MOUSELEAVE:
            e.type = MouseEventExit;
            break;
        default:
            break;
    }
    return e;
}

// Scales in place, so it must run just once per event: at scale 2, position (15, 40) becomes (30,
// 80), and a second pass would give (60, 160).
void PluginObject::formatMousePos(MouseEvent& event) {
    event.x *= m_deviceScale;
    event.y *= m_deviceScale;
    event.movementX *= m_deviceScale;
    event.movementY *= m_deviceScale;
    event.reserved *= m_deviceScale;
}

MouseEvent PluginObject::scaledEvent(PP_Resource event) {
    MouseEvent e = mouseEventMake(event);
    formatMousePos(e);
    return e;
}

namespace {

using MouseOperation = void (PluginView::*)(const MouseEvent&) const;

// The right button reaches its own operation, the left one the plain one,
// any other button nothing.
void dispatchByButton(PluginView* view, PP_Resource event, const MouseEvent& e, MouseOperation right,
                      MouseOperation left) {
    switch (g_mouse_interface->GetButton(event)) {
        case PP_INPUTEVENT_MOUSEBUTTON_RIGHT:
            (view->*right)(e);
            break;
        case PP_INPUTEVENT_MOUSEBUTTON_LEFT:
            (view->*left)(e);
            break;
        default:
            break;
    }
}

}  // namespace

void PluginObject::handleMouseDown(PP_Resource event) {
    dispatchByButton(m_view, event, scaledEvent(event), &PluginView::rightMouseDown, &PluginView::mouseDown);
}

void PluginObject::handleMouseUp(PP_Resource event) {
    dispatchByButton(m_view, event, scaledEvent(event), &PluginView::rightMouseUp, &PluginView::mouseUp);
}

void PluginObject::handleMouseMove(PP_Resource event) { m_view->mouseMove(scaledEvent(event)); }

void PluginObject::handleMouseDragged(PP_Resource event) {
    // A drag with the middle button ends here without a call, since it is not reported as a plain
    // move either.
    dispatchByButton(m_view, event, scaledEvent(event), &PluginView::rightMouseDragged,
                     &PluginView::mouseDragged);
}

void PluginObject::handleMouseEnter(PP_Resource event) { m_view->mouseEnter(scaledEvent(event)); }
void PluginObject::handleMouseExit(PP_Resource event) { m_view->mouseExit(scaledEvent(event)); }

void PluginObject::handleMouse(PP_Resource event) {
    switch (g_input_interface->GetType(event)) {
        case PP_INPUTEVENT_TYPE_MOUSEDOWN:
            handleMouseDown(event);
            break;
        case PP_INPUTEVENT_TYPE_MOUSEUP:
            handleMouseUp(event);
            break;
        case PP_INPUTEVENT_TYPE_MOUSEMOVE:
            if (g_mouse_interface->GetButton(event) == PP_INPUTEVENT_MOUSEBUTTON_NONE)
                handleMouseMove(event);
            else
                handleMouseDragged(event);
            break;
        case PP_INPUTEVENT_TYPE_MOUSEENTER:
            handleMouseEnter(event);
            break;
        case PP_INPUTEVENT_TYPE_MOUSELEAVE:
            handleMouseExit(event);
            break;
        default:
            break;
    }
}

bool PluginObject::handleKeyDown(PP_Resource event) {
    const uint32_t code = g_keyboard_interface->GetKeyCode(event);
    // Both ends are included: 37 and 40 are kept from the page, 36 and 41 go through to it. The
    // view is not told of the key.
    return code >= 37 && code <= 40;
}

PP_Bool PluginObject::handleInputEvent(PP_Resource event) {
    if (m_view == nullptr) return PP_FALSE;
    switch (g_input_interface->GetType(event)) {
        case PP_INPUTEVENT_TYPE_MOUSEDOWN:
        case PP_INPUTEVENT_TYPE_MOUSEUP:
        case PP_INPUTEVENT_TYPE_MOUSEMOVE:
        case PP_INPUTEVENT_TYPE_MOUSEENTER:
        case PP_INPUTEVENT_TYPE_MOUSELEAVE:
            handleMouse(event);
            return PP_FALSE;  // the page sees mouse events too
        case PP_INPUTEVENT_TYPE_KEYDOWN:
            return handleKeyDown(event) ? PP_TRUE : PP_FALSE;
        default:
            return PP_FALSE;
    }
}

void PluginObject::handleMessage(PP_Var message) {
    if (message.type != PP_VARTYPE_DICTIONARY) return;
    // The copy is null for a missing, empty or non-string method, and such a message is dropped
    // before its data is read. Otherwise the copy belongs to this function and is freed at the
    // end.
    char* method = PPB_DictionaryCopyValue(message, "method");
    if (method == nullptr) return;
    // Yields 0 when the value is not a number or boolean; a double such as 2.9 becomes 2.
    const int data = PPB_DictionaryGetIntValue(message, "data");
    std::printf("data: %d\n", data);
    std::fflush(stdout);
    std::free(method);
}
