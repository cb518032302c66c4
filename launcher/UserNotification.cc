/*
 * Schedules user notifications and, through a delegate, reacts when one is clicked or is about to
 * be presented. Both reactions depend on the state of the window "main", which is looked up again
 * on each event, so no window pointer is kept between events.
 */
#include "launcher/UserNotification.h"

#include <ctime>

#include "brindle/CefClient.h"
#include "brindle/WindowManager.h"

namespace {

// The window object of the window "main", or null.
brindle::BrowserWindow* mainWindow(brindle::CefClient* client) {
    if (client == nullptr) return nullptr;
    brindle::WindowManager* windows = client->GetWindowManager();
    return windows->GetWindow(windows->GetWindowHwnd(L"main"));
}

}  // namespace

namespace ybclient {

void UserNotification::showNotification(const std::string& title, const std::string& subtitle,
                                        const std::string& informativeText, const std::string& data) {
    NSUserNotification notification;
    notification.title = title;
    notification.subtitle = subtitle;
    notification.informativeText = informativeText;
    // The current time as delivery date makes the notification due at once.
    notification.deliveryDate = std::time(nullptr);
    notification.hasActionButton = false;
    notification.userInfo["data"] = data;
    // Built on the first call and kept for the rest of the process, so it is still there when the
    // centre calls back after this function has returned. Its client is the one held by the object
    // that made that first call.
    static QelUserNotificationDelegate* userNotificatonDelegate =
        (new QelUserNotificationDelegate())->init(m_client);
    NSUserNotificationCenter* center = NSUserNotificationCenter::defaultUserNotificationCenter();
    center->scheduleNotification(&notification);
    center->setDelegate(userNotificatonDelegate);
}

void UserNotification::removeAllDeliveredNotification() {
    NSUserNotificationCenter::defaultUserNotificationCenter()->removeAllDeliveredNotifications();
}

}  // namespace ybclient

// A click shows the main window unless it is already in the key state; with no such window,
// nothing is shown. Either way every delivered notification is cleared, not just the clicked one.
void QelUserNotificationDelegate::userNotificationCenterDidActivateNotification(
    NSUserNotificationCenter*, NSUserNotification* notification) {
    brindle::BrowserWindow* window = mainWindow(_cefClient);
    if (window != nullptr && window->GetWindowState() != brindle::BrowserWindow::kStateKey) window->Show();
    const std::string data = notification->userInfo["data"];  // read, not used
    (void)data;
    NSUserNotificationCenter::defaultUserNotificationCenter()->removeAllDeliveredNotifications();
}

// Gives false only when the main window exists and is in the key state. A missing window therefore
// counts as a reason to present.
bool QelUserNotificationDelegate::userNotificationCenterShouldPresentNotification(NSUserNotificationCenter*,
                                                                                  NSUserNotification*) {
    brindle::BrowserWindow* window = mainWindow(_cefClient);
    return !(window != nullptr && window->GetWindowState() == brindle::BrowserWindow::kStateKey);
}
