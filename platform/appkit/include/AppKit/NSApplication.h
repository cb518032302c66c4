#pragma once

// The application object, its delegate and the events it dispatches.
//
// Every event reaches the application through sendEvent: on the main thread:
// mouse-downs go to their view (or to the view of a window under their
// location), the others (a menu item chosen, a reopen request, a window
// closed, an Apple event) carry the work they do. What a
// desktop user does reaches the application through its control socket (see
// AppControl.h), which turns each request into such an event on the main run
// loop; SIGTERM and SIGINT become terminate:.

#include <functional>
#include <string>

#include <vector>

#include "AppKit/NSGeometry.h"
#include "AppKit/NSMenu.h"
#include "AppKit/NSObject.h"
#include "CoreFoundation/CFRunLoop.h"

class NSView;
class NSWindow;
class NSApplication;

// What a modal run returns: the code given to stopModalWithCode (an alert's
// buttons give NSAlertFirstButtonReturn and on, NSAlert.h).
typedef long NSModalResponse;
constexpr NSModalResponse NSModalResponseStop = -1000;
constexpr NSModalResponse NSModalResponseAbort = -1001;

// The run-loop mode of a modal run: only work added in it or in
// kCFRunLoopCommonModes is served meanwhile.
extern const CFRunLoopMode NSModalPanelRunLoopMode;

enum NSEventType {
    NSEventTypeLeftMouseDown = 1,
    NSEventTypeRightMouseDown = 3,
    NSEventTypeApplicationDefined = 15,
};

class NSEvent : public NSObject {
public:
    // A mouse-down on `view` itself.
    static NSEvent* mouseEvent(NSEventType type, NSView* view);
    // A mouse-down in `window` at `location` (its content's coordinates).
    static NSEvent* mouseEvent(NSEventType type, NSWindow* window, const NSPoint& location);
    static NSEvent* applicationEvent(std::function<void()> work);
    NSEventType type() const { return m_type; }
    NSView* view() const { return m_view; }
    NSWindow* window() const { return m_window; }
    const NSPoint& locationInWindow() const { return m_location; }
    void run() const {
        if (m_work) m_work();
    }

private:
    NSEvent(NSEventType type, NSView* view, std::function<void()> work)
        : m_type(type), m_view(view), m_work(std::move(work)) {}
    NSEventType m_type;
    NSView* m_view;
    NSWindow* m_window = nullptr;
    NSPoint m_location;
    std::function<void()> m_work;
};

enum NSApplicationTerminateReply { NSTerminateCancel = 0, NSTerminateNow = 1, NSTerminateLater = 2 };

class NSApplicationDelegate : public NSObject {
public:
    virtual void applicationDidFinishLaunching(NSObject*) {}
    virtual void applicationWillTerminate(NSObject*) {}
    virtual NSApplicationTerminateReply applicationShouldTerminate(NSApplication*) { return NSTerminateNow; }
    virtual bool applicationShouldTerminateAfterLastWindowClosed(NSApplication*) { return true; }
    virtual bool applicationShouldHandleReopen(NSApplication*, bool /*hasVisibleWindows*/) { return true; }
};

class NSApplication : public NSObject {
public:
    // The shared application, made as an NSApplication on first use.
    static NSApplication* sharedApplication();
    // Makes the shared application an instance of T (when there is none yet).
    template <class T>
    static T* sharedApplicationOfClass() {
        if (s_shared == nullptr) install(new T());
        return dynamic_cast<T*>(s_shared);
    }

    NSApplicationDelegate* delegate() const { return m_delegate; }
    void setDelegate(NSApplicationDelegate* delegate) { m_delegate = delegate; }
    NSMenu* mainMenu() const { return m_mainMenu; }
    void setMainMenu(NSMenu* menu) { m_mainMenu = menu; }

    virtual void sendEvent(NSEvent* event);
    // Sends `action` to `target`, or with a nil target to the first of the
    // application and its delegate that answers it. False when nobody did.
    bool sendAction(const SEL& action, NSObject* target, NSObject* sender);
    // Asks the delegate, then ends the main run loop.
    virtual void terminate(NSObject* sender);

    // The application's windows as the browser layer keeps them: how to close
    // one by name (false when there is none) and whether any is still open.
    void setWindowHandlers(std::function<bool(const std::string&)> close, std::function<bool()> anyOpen);
    // A window closed by the user: closes it, then asks the delegate whether
    // the application ends with its last window.
    bool closeWindow(const std::string& name);
    bool hasVisibleWindows() const { return m_anyOpen ? m_anyOpen() : false; }
    // A reopen request (a click on the application's icon).
    void reopen();

    // Shows `window` and runs the main loop in NSModalPanelRunLoopMode until
    // stopModalWithCode; then hides it and returns the code. Runs nest.
    NSModalResponse runModalForWindow(NSWindow* window);
    // Ends the innermost modal run with `code`.
    void stopModalWithCode(NSModalResponse code);
    void stopModal() { stopModalWithCode(NSModalResponseStop); }
    // The window of the innermost modal run; null when none runs.
    NSWindow* modalWindow() const;

protected:
    NSApplication();

private:
    static void install(NSApplication* app);
    static NSApplication* s_shared;
    NSApplicationDelegate* m_delegate = nullptr;
    NSMenu* m_mainMenu = nullptr;
    std::function<bool(const std::string&)> m_closeWindow;
    std::function<bool()> m_anyOpen;
    struct ModalRun {
        NSWindow* window;
        bool stopped;
        NSModalResponse code;
    };
    std::vector<ModalRun> m_modalRuns;  // innermost last
};

extern NSApplication* NSApp;
