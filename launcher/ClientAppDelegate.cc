#include "launcher/ClientAppDelegate.h"

#include <cstdio>

#include "StringConvert.h"
#include "launcher/BrindleServices.h"
#include "launcher/YbManager.h"

namespace {
// The main menu resource names this class.
NSClassRegistration<ClientAppDelegate> g_registration("ClientAppDelegate");
}  // namespace

ClientAppDelegate::ClientAppDelegate() {
    addAction("handleOpenURL:replyEvent:", [](NSObject* argument) {
        // The get-URL event is accepted; its URL is read and not used.
        NSAppleEventDescriptor* event = dynamic_cast<NSAppleEventDescriptor*>(argument);
        const std::string* url = event != nullptr ? event->paramStringForKeyword(keyDirectObject) : nullptr;
        const std::wstring wide = yb::StringConvert::FromUTF8Str(url != nullptr ? *url : std::string());
        (void)wide;
    });
    addAction("createApplication:", [this](NSObject*) {
        NSBundle::mainBundle()->loadNibNamed("MainMenu", NSApplication::sharedApplication());
        NSApplication::sharedApplication()->setDelegate(this);
        if (ybclient::Brindle() != nullptr) ybclient::Brindle()->RegisterDispatch();
        ybclient::YbManager::_instance.LoadDefaultHtml();
    });
    addAction("clickStatusItem:", [](NSObject*) {});
    addAction("rightClickStatusItem:", [](NSObject*) {});
    addAction("quit:", [this](NSObject*) { NSApplication::sharedApplication()->terminate(this); });
    addAction("tryToTerminateApplication:", [](NSObject*) {
        if (ybclient::Brindle() != nullptr) ybclient::Brindle()->QuitApplication();
    });
    registerURLs();
}

ClientAppDelegate::~ClientAppDelegate() {
    NSAppleEventManager::sharedAppleEventManager()->removeEventHandlersOf(this);
}

void ClientAppDelegate::registerURLs() {
    NSAppleEventManager::sharedAppleEventManager()->setEventHandler(
        this, "handleOpenURL:replyEvent:", kInternetEventClass, kAEGetURL);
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

bool ClientAppDelegate::applicationShouldHandleReopen(NSApplication*, bool) {
    if (ybclient::Brindle() != nullptr) ybclient::Brindle()->ReopenMainWindow();
    return true;
}
