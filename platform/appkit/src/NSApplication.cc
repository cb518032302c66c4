/*
 * Passes events, actions, window closing and modal runs through one shared application object and
 * its optional delegate. Modal runs form a stack whose last entry is the innermost:
 * runModalForWindow pushes and pops its own entry, while stopModalWithCode only marks the last one
 * and stops the main run loop so that the waiting call looks at its mark again.
 */
#include "AppKit/NSApplication.h"

#include <CoreFoundation/CFRunLoop.h>

#include "AppControl_internal.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"

NSApplication* NSApplication::s_shared = nullptr;
NSApplication* NSApp = nullptr;

const CFRunLoopMode NSModalPanelRunLoopMode = "NSModalPanelRunLoopMode";

NSEvent* NSEvent::mouseEvent(NSEventType type, NSView* view) { return new NSEvent(type, view, nullptr); }

NSEvent* NSEvent::mouseEvent(NSEventType type, NSWindow* window, const NSPoint& location) {
    NSEvent* event = new NSEvent(type, nullptr, nullptr);
    event->m_window = window;
    event->m_location = location;
    return event;
}

NSEvent* NSEvent::applicationEvent(std::function<void()> work) {
    return new NSEvent(NSEventTypeApplicationDefined, nullptr, std::move(work));
}

NSApplication::NSApplication() = default;

NSApplication* NSApplication::sharedApplication() {
    if (s_shared == nullptr) install(new NSApplication());
    return s_shared;
}

void NSApplication::install(NSApplication* app) {
    // Both pointers are set before StartAppControl, so a call to sharedApplication from there
    // finds this object instead of making a second one.
    s_shared = app;
    NSApp = app;
    appkit::StartAppControl();
}

void NSApplication::sendEvent(NSEvent* event) {
    switch (event->type()) {
        case NSEventTypeLeftMouseDown:
            if (event->view() != nullptr)
                event->view()->mouseDown(event);
            else if (event->window() != nullptr)
                event->window()->sendEvent(event);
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
    // A given target is the only candidate: if it lacks the action the result is false, and the
    // application and its delegate are not tried.
    if (target != nullptr) return target->performSelector(action, sender);
    if (performSelector(action, sender)) return true;
    return m_delegate != nullptr && m_delegate->performSelector(action, sender);
}

void NSApplication::terminate(NSObject*) {
    // Any answer but NSTerminateNow cancels; without a delegate nothing can object.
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
    // Asked only once the close callback has returned true, and terminate can still be refused by
    // the delegate.
    if (!hasVisibleWindows() && m_delegate != nullptr &&
        m_delegate->applicationShouldTerminateAfterLastWindowClosed(this))
        terminate(this);
    return true;
}

void NSApplication::reopen() {
    if (m_delegate != nullptr) m_delegate->applicationShouldHandleReopen(this, hasVisibleWindows());
}

NSModalResponse NSApplication::runModalForWindow(NSWindow* window) {
    if (window == nullptr) return NSModalResponseAbort;
    m_modalRuns.push_back({window, false, NSModalResponseStop});
    // The run finds its entry by position, because nested runs push and pop entries behind it.
    // With one run already active, depth is 2 and this run's entry is at index 1.
    const size_t depth = m_modalRuns.size();
    window->makeKeyAndOrderFront(this);
    // A stop ends the loop's innermost run; a nested run that ended ours
    // early runs it again.
    while (!m_modalRuns[depth - 1].stopped) CFRunLoopRunInMode(NSModalPanelRunLoopMode, 3600, false);
    const NSModalResponse code = m_modalRuns[depth - 1].code;
    m_modalRuns.pop_back();
    window->orderOut(this);
    return code;
}

void NSApplication::stopModalWithCode(NSModalResponse code) {
    if (m_modalRuns.empty()) return;
    m_modalRuns.back().stopped = true;
    m_modalRuns.back().code = code;
    // Makes CFRunLoopRunInMode return at once, so the loop in runModalForWindow sees the mark
    // without waiting out its 3600 seconds.
    CFRunLoopStop(CFRunLoopGetMain());
}

NSWindow* NSApplication::modalWindow() const {
    return m_modalRuns.empty() ? nullptr : m_modalRuns.back().window;
}
