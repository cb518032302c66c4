#pragma once

// VornMini's application delegate: loads the main menu and opens the window
// (createApplication:), routes a quit request to the browser and keeps the
// application running when its window closes. No outlets, no status item.

#include "AppKit/AppKit.h"

class ClientAppDelegate : public NSApplicationDelegate {
public:
    // Wires the actions; registers nothing (registerURLs is not called).
    ClientAppDelegate();
    ~ClientAppDelegate() override;

    void registerURLs();

    NSApplicationTerminateReply applicationShouldTerminate(NSApplication*) override { return NSTerminateNow; }
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication*) override { return false; }
    // Brings a hidden window named "main" to the front; VornMini's window is
    // "vornmini", so this normally does nothing. True.
    bool applicationShouldHandleReopen(NSApplication* app, bool hasVisibleWindows) override;
    void applicationWillTerminate(NSObject*) override {}

    NSObject* window() const { return _window; }
    void setWindow(NSObject* window) { _window = window; }

private:
    NSObject* _window = nullptr;
};
