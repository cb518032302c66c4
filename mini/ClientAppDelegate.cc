#include "mini/ClientAppDelegate.h"

#include "StringConvert.h"
#include "launcher/BrindleClientServices.h"
#include "mini/YbManager.h"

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
        ybclient::YbManager::_instance.LoadDefaultHtml();
    });
    addAction("quit:", [this](NSObject*) { NSApplication::sharedApplication()->terminate(this); });
    addAction("tryToTerminateApplication:", [](NSObject*) { ybclient::QuitBrindle(); });
}

ClientAppDelegate::~ClientAppDelegate() {
    NSAppleEventManager::sharedAppleEventManager()->removeEventHandlersOf(this);
}

void ClientAppDelegate::registerURLs() {
    NSAppleEventManager::sharedAppleEventManager()->setEventHandler(
        this, "handleOpenURL:replyEvent:", kInternetEventClass, kAEGetURL);
}

bool ClientAppDelegate::applicationShouldHandleReopen(NSApplication*, bool) {
    ybclient::ReopenBrindleMainWindow();
    return true;
}
