#include "mini/ClientAppDelegate.h"

#include "mini/YbManager.h"

// The design gives VornMini's delegate and VornRoute's one global name, so no
// program may hold both. Every program that links this library takes this
// file in by the first symbol (CMakeLists.txt), and the launcher's delegate
// defines the second too: a program that links both libraries fails to link.
extern "C" const char vorn_ClientAppDelegate_VornMini = 0;
extern "C" const char vorn_one_ClientAppDelegate_per_program = 0;

ClientAppDelegate::ClientAppDelegate() {
    addAction("createApplication:", [this](NSObject*) {
        NSBundle::mainBundle()->loadNibNamed("MainMenu", NSApplication::sharedApplication());
        NSApplication::sharedApplication()->setDelegate(this);
        ybclient::YbManager::_instance.LoadDefaultHtml();
    });
}
