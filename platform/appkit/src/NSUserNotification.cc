/*
 * Delivers notifications during the call that schedules them, shows them on the desktop through
 * libnotify where it can, and keeps a record. scheduleNotification stores a copy, asks the
 * delegate whether to present it, writes the outcome to the history and then reports delivery.
 * Clearing the delivered list leaves the history alone, since that holds its own values.
 */
#include "AppKit/NSUserNotification.h"

#include <libnotify/notify.h>

#include <cstdlib>

namespace {

// Shown on the desktop only where a session bus can carry it.
bool desktopAvailable() {
    // Worked out once per process, so a session bus that appears after the first notification is
    // not noticed.
    static const bool available = [] {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        return bus != nullptr && *bus != '\0' && notify_init("VornRoute");
    }();
    return available;
}

bool showOnDesktop(const NSUserNotification& n) {
    if (!desktopAvailable()) return false;
    // The subtitle becomes the first line of the body, because libnotify takes only a summary and
    // a body.
    const std::string body = n.subtitle.empty() ? n.informativeText : n.subtitle + "\n" + n.informativeText;
    NotifyNotification* shown = notify_notification_new(n.title.c_str(), body.c_str(), nullptr);
    const bool ok = notify_notification_show(shown, nullptr);
    // Frees only our object; the notification on the desktop stays.
    g_object_unref(G_OBJECT(shown));
    return ok;
}

NSUserNotificationCenter::Delivered record(const NSUserNotification& n, bool presented) {
    NSUserNotificationCenter::Delivered d;
    d.title = n.title;
    d.subtitle = n.subtitle;
    d.informativeText = n.informativeText;
    d.userInfo = n.userInfo;
    d.presented = presented;
    return d;
}

}  // namespace

NSUserNotificationCenter* NSUserNotificationCenter::defaultUserNotificationCenter() {
    static NSUserNotificationCenter* center = new NSUserNotificationCenter;
    return center;
}

void NSUserNotificationCenter::scheduleNotification(NSUserNotification* notification) {
    // The center owns this copy, so the caller may delete its own notification after the call.
    NSUserNotification* copy = new NSUserNotification;
    copy->title = notification->title;
    copy->subtitle = notification->subtitle;
    copy->informativeText = notification->informativeText;
    copy->deliveryDate = notification->deliveryDate;
    copy->hasActionButton = notification->hasActionButton;
    copy->userInfo = notification->userInfo;
    m_delivered.push_back(copy);
    const bool present =
        m_delegate == nullptr || m_delegate->userNotificationCenterShouldPresentNotification(this, copy);
    // False both when the delegate declines and when the desktop cannot show it; a declined one
    // never reaches libnotify.
    const bool presented = present && showOnDesktop(*copy);
    m_history.push_back(record(*copy, presented));
    if (m_delegate != nullptr) m_delegate->userNotificationCenterDidDeliverNotification(this, copy);
}

void NSUserNotificationCenter::removeAllDeliveredNotifications() {
    // Pointers that the delegate was given in earlier callbacks are invalid after this.
    for (NSUserNotification* n : m_delivered) delete n;
    m_delivered.clear();
}

bool NSUserNotificationCenter::activateDeliveredNotification(size_t index) {
    // The index is the position in deliveredNotifications, oldest first.
    if (index >= m_delivered.size() || m_delegate == nullptr) return false;
    m_delegate->userNotificationCenterDidActivateNotification(this, m_delivered[index]);
    return true;
}

std::vector<NSUserNotificationCenter::Delivered> NSUserNotificationCenter::deliveredNotifications() const {
    std::vector<Delivered> list;
    // The stored copies do not hold whether they were shown, so presented is false here; history
    // has the real outcome.
    for (const NSUserNotification* n : m_delivered) list.push_back(record(*n, false));
    return list;
}

std::vector<NSUserNotificationCenter::Delivered> NSUserNotificationCenter::history() const {
    return m_history;
}
