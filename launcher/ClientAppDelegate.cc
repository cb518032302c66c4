#include "launcher/ClientAppDelegate.h"

#include <cstdio>

#include "launcher/BrindleServices.h"
#include "launcher/YbManager.h"

// The design gives VornRoute's delegate and VornMini's one global name, so no
// program may hold both. Every program that links this library takes this
// file in by the first symbol (CMakeLists.txt), and VornMini's delegate
// defines the second too: a program that links both libraries fails to link.
extern "C" const char vorn_ClientAppDelegate_VornRoute = 0;
extern "C" const char vorn_one_ClientAppDelegate_per_program = 0;

namespace {
// The main menu resource names this class.
NSClassRegistration<ClientAppDelegate> g_registration("ClientAppDelegate");
}  // namespace

ClientAppDelegate::ClientAppDelegate() {
    addAction("createApplication:", [this](NSObject*) {
        NSBundle::mainBundle()->loadNibNamed("MainMenu", NSApplication::sharedApplication());
        NSApplication::sharedApplication()->setDelegate(this);
        if (ybclient::Brindle() != nullptr) ybclient::Brindle()->RegisterDispatch();
        ybclient::YbManager::_instance.LoadDefaultHtml();
    });
    addAction("clickStatusItem:", [](NSObject*) {});
    addAction("rightClickStatusItem:", [](NSObject*) {});
    registerURLs();
}

bool ClientAppDelegate::setOutlet(const std::string& name, NSObject* value) {
    if (name == "statusMenu") {
        statusMenu = dynamic_cast<NSMenu*>(value);
        return statusMenu != nullptr;
    }
    if (name == "activateForMenu") {
        activateForMenu = dynamic_cast<NSMenu*>(value);
        return activateForMenu != nullptr;
    }
    return false;
}

void ClientAppDelegate::awakeFromNib() {
    statusItem = NSStatusBar::systemStatusBar()->statusItemWithLength(22);
    statusItem->setHighlightMode(true);
    statusView = (new StatusItemView())->initWithStatusItem(statusItem);
    statusView->setMenu(statusMenu);
    iconInactive();
    statusView->setAlternateImage(NSImage::imageNamed("MenuIconSelected"));
    statusView->setLeftAction("clickStatusItem:");
    statusView->setRightAction("rightClickStatusItem:");
    if (statusMenu != nullptr && statusMenu->itemAtIndex(1) != nullptr)
        statusMenu->setSubmenu(activateForMenu, statusMenu->itemAtIndex(1));
}

void ClientAppDelegate::iconActive() {
    std::fprintf(stderr, "active\n");
    if (statusView != nullptr) statusView->setImage(NSImage::imageNamed("MenuIconActive"));
}

void ClientAppDelegate::iconInactive() {
    std::fprintf(stderr, "inactive\n");
    if (statusView != nullptr) statusView->setImage(NSImage::imageNamed("MenuIcon"));
}
