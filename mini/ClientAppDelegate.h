#pragma once

// VornMini's application delegate: loads the main menu and opens the window
// (createApplication:); the rest it does as the launcher's does. No outlets,
// no status item, and no initialiser of its own: registerURLs is not called.
//
// The launcher has a delegate of the same global name: a program links the
// library of one of them only (CMakeLists.txt).

#include "launcher/ClientAppDelegateBase.h"

class ClientAppDelegate : public ClientAppDelegateBase {
public:
    // Wires createApplication: besides the actions every delegate answers.
    ClientAppDelegate();
};
