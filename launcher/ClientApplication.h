#pragma once

// The launcher's application object: the menu actions About, Preferences and
// Help, a terminate: that goes through the delegate, and the send-event flag
// the browser engine asks for.

#include <string>

#include "AppKit/AppKit.h"

class ClientApplication : public NSApplication {
public:
    ClientApplication();

    bool isHandlingSendEvent() const { return handlingSendEvent_; }
    void setHandlingSendEvent(bool handlingSendEvent) { handlingSendEvent_ = handlingSendEvent; }

    void sendEvent(NSEvent* event) override;
    // Does not end the application itself: asks the delegate (tryToTerminateApplication:).
    void terminate(NSObject* sender) override;

    // The scripts the About and Preferences items run in every browser.
    static std::wstring SettingScript(const std::wstring& item);

private:
    bool handlingSendEvent_ = false;
};
