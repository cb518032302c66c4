#pragma once

// The launcher's application delegate. The one RunMain makes loads the main
// menu and opens the first window (createApplication:); the one the main
// menu resource holds builds the status item in awakeFromNib. Quit requests
// reach the browser through tryToTerminateApplication:.

#include "AppKit/AppKit.h"
#include "launcher/StatusItemView.h"

class ClientAppDelegate : public NSApplicationDelegate {
public:
    ClientAppDelegate();  // init: registerURLs
    ~ClientAppDelegate() override;

    void registerURLs();
    bool setOutlet(const std::string& name, NSObject* value) override;
    void awakeFromNib() override;
    void iconActive();
    void iconInactive();

    NSApplicationTerminateReply applicationShouldTerminate(NSApplication*) override { return NSTerminateNow; }
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication*) override { return false; }
    bool applicationShouldHandleReopen(NSApplication* app, bool hasVisibleWindows) override;

    NSMenu* statusMenu = nullptr;
    NSMenu* activateForMenu = nullptr;
    NSStatusItem* statusItem = nullptr;
    StatusItemView* statusView = nullptr;

    NSObject* window() const { return m_window; }
    void setWindow(NSObject* window) { m_window = window; }

private:
    NSObject* m_window = nullptr;
};
