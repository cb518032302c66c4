#pragma once

// The launcher's application delegate. The one RunMain makes loads the main
// menu and opens the first window (createApplication:); the one the main
// menu resource holds builds the status item in awakeFromNib. Quit requests
// reach the browser through tryToTerminateApplication:.
//
// VornMini has a delegate of the same global name: a program links the
// library of one of them only (CMakeLists.txt).

#include "AppKit/AppKit.h"
#include "launcher/ClientAppDelegateBase.h"
#include "launcher/StatusItemView.h"

class ClientAppDelegate : public ClientAppDelegateBase {
public:
    ClientAppDelegate();  // init: registerURLs

    bool setOutlet(const std::string& name, NSObject* value) override;
    void awakeFromNib() override;
    void iconActive();
    void iconInactive();

    NSMenu* statusMenu = nullptr;
    NSMenu* activateForMenu = nullptr;
    NSStatusItem* statusItem = nullptr;
    StatusItemView* statusView = nullptr;
};
