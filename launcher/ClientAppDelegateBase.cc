#include "launcher/ClientAppDelegateBase.h"

#include "StringConvert.h"
#include "launcher/BrindleServices.h"

ClientAppDelegateBase::ClientAppDelegateBase() {
    addAction("handleOpenURL:replyEvent:", [](NSObject* argument) {
        // The get-URL event is accepted; its URL is read and not used.
        NSAppleEventDescriptor* event = dynamic_cast<NSAppleEventDescriptor*>(argument);
        const std::string* url = event != nullptr ? event->paramStringForKeyword(keyDirectObject) : nullptr;
        const std::wstring wide = yb::StringConvert::FromUTF8Str(url != nullptr ? *url : std::string());
        (void)wide;
    });
    addAction("quit:", [this](NSObject*) { NSApplication::sharedApplication()->terminate(this); });
    addAction("tryToTerminateApplication:", [](NSObject*) {
        if (ybclient::Brindle() != nullptr) ybclient::Brindle()->QuitApplication();
    });
}

ClientAppDelegateBase::~ClientAppDelegateBase() {
    NSAppleEventManager::sharedAppleEventManager()->removeEventHandlersOf(this);
}

void ClientAppDelegateBase::registerURLs() {
    NSAppleEventManager::sharedAppleEventManager()->setEventHandler(
        this, "handleOpenURL:replyEvent:", kInternetEventClass, kAEGetURL);
}

bool ClientAppDelegateBase::applicationShouldHandleReopen(NSApplication*, bool) {
    if (ybclient::Brindle() != nullptr) ybclient::Brindle()->ReopenMainWindow();
    return true;
}
