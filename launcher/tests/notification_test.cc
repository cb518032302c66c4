#include <gtest/gtest.h>

#include "AppKit/AppKit.h"
#include "launcher/UserNotification.h"

namespace {

// Without a browser client: shown, presented, and activation clears the centre.
TEST(UserNotification, ShowsWithItsDataAndActivationRemovesTheDelivered) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    NSUserNotificationCenter* center = NSUserNotificationCenter::defaultUserNotificationCenter();
    const size_t before = center->history().size();
    ybclient::UserNotification notification(nullptr);
    notification.showNotification("Title", "Subtitle", "Text", "payload");
    ASSERT_EQ(center->history().size(), before + 1);
    const auto shown = center->history().back();
    EXPECT_EQ(shown.title, "Title");
    EXPECT_EQ(shown.subtitle, "Subtitle");
    EXPECT_EQ(shown.informativeText, "Text");
    EXPECT_EQ(shown.userInfo.at("data"), "payload");
    ASSERT_NE(center->delegate(), nullptr);
    NSUserNotification probe;
    EXPECT_TRUE(center->delegate()->userNotificationCenterShouldPresentNotification(center, &probe));

    notification.showNotification("Second", "", "", "");
    EXPECT_EQ(center->deliveredNotifications().size(), 2u);
    EXPECT_TRUE(center->activateDeliveredNotification(0));
    EXPECT_TRUE(center->deliveredNotifications().empty());
    notification.showNotification("Third", "", "", "");
    notification.removeAllDeliveredNotification();
    EXPECT_TRUE(center->deliveredNotifications().empty());
}

}  // namespace
