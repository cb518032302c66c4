#include "AppKit/NSApplication.h"

#include <CoreFoundation/CFRunLoop.h>

#include "AppControl_internal.h"
#include "AppKit/NSView.h"

NSApplication* NSApplication::s_shared = nullptr;
NSApplication* NSApp = nullptr;

NSEvent* NSEvent::mouseEvent(NSEventType type, NSView* view) { return new NSEvent(type, view, nullptr); }

NSEvent* NSEvent::applicationEvent(std::function<void()> work) {
    return new NSEvent(NSEventTypeApplicationDefined, nullptr, std::move(work));
}

NSApplication::NSApplication() = default;

NSApplication* NSApplication::sharedApplication() {
    if (s_shared == nullptr) install(new NSApplication());
    return s_shared;
}

void NSApplication::install(NSApplication* app) {
    s_shared = app;
    NSApp = app;
    appkit::StartAppControl();
}

void NSApplication::sendEvent(NSEvent* event) {
    switch (event->type()) {
        case NSEventTypeLeftMouseDown:
            if (event->view() != nullptr) event->view()->mouseDown(event);
            break;
        case NSEventTypeRightMouseDown:
            if (event->view() != nullptr) event->view()->rightMouseDown(event);
            break;
        case NSEventTypeApplicationDefined:
            event->run();
            break;
    }
}

bool NSApplication::sendAction(const SEL& action, NSObject* target, NSObject* sender) {
    if (action.empty()) return false;
    if (target != nullptr) return target->performSelector(action, sender);
    if (performSelector(action, sender)) return true;
    return m_delegate != nullptr && m_delegate->performSelector(action, sender);
}

void NSApplication::terminate(NSObject*) {
    if (m_delegate != nullptr && m_delegate->applicationShouldTerminate(this) != NSTerminateNow) return;
    if (m_delegate != nullptr) m_delegate->applicationWillTerminate(this);
    CFRunLoopStop(CFRunLoopGetMain());
}

void NSApplication::setWindowHandlers(std::function<bool(const std::string&)> close,
                                      std::function<bool()> anyOpen) {
    m_closeWindow = std::move(close);
    m_anyOpen = std::move(anyOpen);
}

bool NSApplication::closeWindow(const std::string& name) {
    if (!m_closeWindow || !m_closeWindow(name)) return false;
    if (!hasVisibleWindows() && m_delegate != nullptr &&
        m_delegate->applicationShouldTerminateAfterLastWindowClosed(this))
        terminate(this);
    return true;
}

void NSApplication::reopen() {
    if (m_delegate != nullptr) m_delegate->applicationShouldHandleReopen(this, hasVisibleWindows());
}
