#pragma once

// User notifications. Scheduled notifications are delivered at once: shown on
// the desktop through libnotify when a session bus is there, and recorded in
// every case, so that what was delivered can be read back.

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "AppKit/NSObject.h"

class NSUserNotification : public NSObject {
public:
    std::string title, subtitle, informativeText;
    time_t deliveryDate = 0;
    bool hasActionButton = true;
    std::map<std::string, std::string> userInfo;
};

class NSUserNotificationCenter;

class NSUserNotificationCenterDelegate {
public:
    virtual void userNotificationCenterDidDeliverNotification(NSUserNotificationCenter*,
                                                              NSUserNotification*) {}
    virtual void userNotificationCenterDidActivateNotification(NSUserNotificationCenter*,
                                                               NSUserNotification*) {}
    virtual bool userNotificationCenterShouldPresentNotification(NSUserNotificationCenter*,
                                                                 NSUserNotification*) {
        return false;
    }

protected:
    ~NSUserNotificationCenterDelegate() = default;
};

class NSUserNotificationCenter {
public:
    struct Delivered {
        std::string title, subtitle, informativeText;
        std::map<std::string, std::string> userInfo;
        bool presented = false;  // shown on the desktop
    };

    static NSUserNotificationCenter* defaultUserNotificationCenter();

    NSUserNotificationCenterDelegate* delegate() const { return m_delegate; }
    void setDelegate(NSUserNotificationCenterDelegate* delegate) { m_delegate = delegate; }

    // Takes a copy of the notification.
    void scheduleNotification(NSUserNotification* notification);
    void removeAllDeliveredNotifications();
    // The user clicked the delivered notification `index`.
    bool activateDeliveredNotification(size_t index);

    std::vector<Delivered> deliveredNotifications() const;
    // Every notification ever delivered, removed ones included.
    std::vector<Delivered> history() const;

private:
    NSUserNotificationCenterDelegate* m_delegate = nullptr;
    std::vector<NSUserNotification*> m_delivered;
    std::vector<Delivered> m_history;
};
