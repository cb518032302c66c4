#pragma once

// What the application delegates of VornRoute and VornMini (each program's
// ClientAppDelegate) do alike: the get-URL Apple event, whose URL is read and
// not used; quit: and tryToTerminateApplication:, which end the browser's
// message loop; an application that keeps running when its last window
// closes; and a reopen request that brings back a hidden window "main".
// libBrindle is reached through ybclient::Brindle().

#include "AppKit/AppKit.h"

class ClientAppDelegateBase : public NSApplicationDelegate {
public:
    ~ClientAppDelegateBase() override;

    // Registers handleOpenURL:replyEvent: for the get-URL event.
    void registerURLs();

    NSApplicationTerminateReply applicationShouldTerminate(NSApplication*) override { return NSTerminateNow; }
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication*) override { return false; }
    // The window "main" made key and brought to the front when it is hidden; true.
    bool applicationShouldHandleReopen(NSApplication* app, bool hasVisibleWindows) override;

    // A property that no flow sets or reads.
    NSObject* window() const { return _window; }
    void setWindow(NSObject* window) { _window = window; }

protected:
    // Answers handleOpenURL:replyEvent:, quit: and tryToTerminateApplication:;
    // registers nothing.
    ClientAppDelegateBase();

private:
    NSObject* _window = nullptr;
};
