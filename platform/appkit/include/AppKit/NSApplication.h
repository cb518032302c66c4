#pragma once

// The application object, its delegate and the events it dispatches.
//
// Every event reaches the application through sendEvent: on the main thread:
// mouse-downs go to their view, the others (a menu item chosen, a reopen
// request, a window closed, an Apple event) carry the work they do. What a
// desktop user does reaches the application through its control socket (see
// AppControl.h), which turns each request into such an event on the main run
// loop; SIGTERM and SIGINT become terminate:.

#include <functional>
#include <string>

#include "AppKit/NSMenu.h"
#include "AppKit/NSObject.h"

class NSView;
class NSApplication;

enum NSEventType {
    NSEventTypeLeftMouseDown = 1,
    NSEventTypeRightMouseDown = 3,
    NSEventTypeApplicationDefined = 15,
};

class NSEvent : public NSObject {
public:
    static NSEvent* mouseEvent(NSEventType type, NSView* view);
    static NSEvent* applicationEvent(std::function<void()> work);
    NSEventType type() const { return m_type; }
    NSView* view() const { return m_view; }
    void run() const {
        if (m_work) m_work();
    }

private:
    NSEvent(NSEventType type, NSView* view, std::function<void()> work)
        : m_type(type), m_view(view), m_work(std::move(work)) {}
    NSEventType m_type;
    NSView* m_view;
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

protected:
    NSApplication();

private:
    static void install(NSApplication* app);
    static NSApplication* s_shared;
    NSApplicationDelegate* m_delegate = nullptr;
    NSMenu* m_mainMenu = nullptr;
    std::function<bool(const std::string&)> m_closeWindow;
    std::function<bool()> m_anyOpen;
};

extern NSApplication* NSApp;
