/*
 * Declares the sender of notifications and the delegate that answers the centre's callbacks. They
 * share one browser client: the sender passes its pointer to the delegate when it first shows a
 * notification, and the delegate uses it later to find the main window.
 */
#pragma once

// A system user notification, and the notification centre's delegate that it
// installs. No flow of the launcher shows one; they are part of the program.

#include <string>

#include "AppKit/AppKit.h"

namespace brindle {
class CefClient;
}

namespace ybclient {

class UserNotification {
public:
    explicit UserNotification(brindle::CefClient* client) : m_client(client) {}
    ~UserNotification() {}

    void showNotification(const std::string& title, const std::string& subtitle,
                          const std::string& informativeText, const std::string& data);
    void removeAllDeliveredNotification();

private:
    // Borrowed: the destructor leaves it alone.
    brindle::CefClient* m_client;
};

}  // namespace ybclient

class QelUserNotificationDelegate : public NSObject, public NSUserNotificationCenterDelegate {
public:
    // Returns the object itself so that creation and setup chain in one expression, as
    // showNotification does.
    QelUserNotificationDelegate* init(brindle::CefClient* client) {
        _cefClient = client;
        return this;
    }
    // Delivery alone needs no reaction; only a click or the question whether to present does.
    void userNotificationCenterDidDeliverNotification(NSUserNotificationCenter*,
                                                      NSUserNotification*) override {}
    void userNotificationCenterDidActivateNotification(NSUserNotificationCenter* center,
                                                       NSUserNotification* notification) override;
    bool userNotificationCenterShouldPresentNotification(NSUserNotificationCenter* center,
                                                         NSUserNotification* notification) override;

private:
    // Not owned. While it is null, the lookup of the main window yields null: a click then shows
    // no window, and notifications are presented.
    brindle::CefClient* _cefClient = nullptr;
};
