// The manager's scheduling and report routing: the daily time, the retry
// rule, reporting windows, cancel, and one check per environment at a time.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "daemon/tests/support/update_env_fixture.h"
#include "daemon/update/UpdateReports.h"
#include "daemon/update/UpdateTime.h"

using namespace updtest;

namespace {

std::atomic<int64_t> g_now{0};
int64_t FakeNow() { return g_now; }

struct FakeClock {
    explicit FakeClock(int64_t start) {
        g_now = start;
        UpdateTime::SetClock(&FakeNow);
    }
    ~FakeClock() { UpdateTime::SetClock(nullptr); }
};

int64_t LocalTime(int year, int month, int day, int hour, int minute) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return mktime(&t);
}

}  // namespace

TEST(UpdateReportsTest, TextsAreTheAgentsOneLineObjects) {
    EXPECT_EQ(MakeUpdateStatusText(1, 10, 2), "{\"status\": 1,\"curPercent\":10,\"allPercent\":2}");
    EXPECT_EQ(MakeUpdateErrorText(1, "parse remote Config.xml"),
              "{\"status\": 1,\"message\":\"parse remote Config.xml\"}");
}

TEST(UpdateTimeTest, NextCheckFallsInTheFirstFiveHoursOfTomorrow) {
    FakeClock clock(LocalTime(2026, 3, 14, 23, 30));
    const int64_t midnight = LocalTime(2026, 3, 15, 0, 0);
    for (int i = 0; i < 200; ++i) {
        UpdateTime time;
        int64_t next = time.InitNextTime();
        ASSERT_GE(next, midnight);
        ASSERT_LE(next, midnight + 17999);
        EXPECT_FALSE(time.IsArrivedUpdateTime());
    }
    UpdateTime fresh;
    EXPECT_TRUE(fresh.IsArrivedUpdateTime());  // a new environment is due at once
}

// Each process draws its own spread: processes that start alike (forked
// here, each from the same state) do not all pick the same second.
TEST(UpdateTimeTest, SpreadDiffersBetweenProcessesStartedAlike) {
    std::vector<int> spreads;
    for (int i = 0; i < 4; ++i) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int spread = UpdateTime::RandomSpreadSeconds();
            ::_exit(::write(pipeFds[1], &spread, sizeof spread) == sizeof spread ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        ::close(pipeFds[1]);
        int spread = -1;
        ASSERT_EQ(::read(pipeFds[0], &spread, sizeof spread), static_cast<ssize_t>(sizeof spread));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_GE(spread, 0);
        ASSERT_LT(spread, 18000);
        spreads.push_back(spread);
    }
    EXPECT_FALSE(std::all_of(spreads.begin(), spreads.end(), [&](int s) { return s == spreads[0]; }));
}

// The claim of a check lasts until the check has ended, install included: a
// check asked for when the first one reports its end runs nowhere beside it.
TEST_F(UpdateEnvTest, CheckArrivingAsTheFirstEndsFindsItStillClaimed) {
    startService(v1, "1");
    load();
    std::atomic<int> tries{0};
    std::atomic<bool> secondRan{false};
    process.onText = [&](const std::string& text) {
        if (text.find("\"status\": 3,") == std::string::npos || tries++ > 0) return;
        secondRan = envA->CheckUpdates();
    };
    check();
    EXPECT_EQ(tries.load(), 1);
    EXPECT_FALSE(secondRan.load());
    EXPECT_EQ(service->countRequests("GET /check"), 1);
}

TEST_F(UpdateEnvTest, FailedChecksAreRetriedFiveTimesThenWaitForTheNextDay) {
    FakeClock clock(LocalTime(2026, 3, 14, 12, 0));
    startService(v1, "1");
    load({{"checkUrl", "http://127.0.0.1:" + std::to_string(closedPort()) + "/check"}});
    int attempts = 0;
    // The scheduler's passes, one after another.
    for (int pass = 0; pass < 20; ++pass) {
        if (envA->isNeedCheckUpdate()) {
            EXPECT_TRUE(envA->CheckUpdates());
            ++attempts;
        }
    }
    EXPECT_EQ(attempts, 6);  // the first attempt and five retries
    EXPECT_EQ(envA->m_nCheckFailCount, 6);
    // At the next due time the count starts afresh.
    g_now = envA->m_updateTime.m_NextUpdateTime + 1;
    EXPECT_TRUE(envA->isNeedCheckUpdate());
    EXPECT_EQ(envA->m_nCheckFailCount, 0);
    // Scheduled checks open no reporting window.
    EXPECT_TRUE(process.texts().empty());
}

TEST_F(UpdateEnvTest, ReportsReachTheAgentOnlyInsideAWindowOfTheCurrentEnvironment) {
    startService(v1, "1");
    load();
    manager.UpdateNotify("envA", US_CHECKING, 0, 0);  // no window yet
    manager.checkUpdate("nobody", "1", "2", "cmd");   // no such environment: nothing starts
    manager.UpdateNotify("envA", US_CHECKING, 0, 0);
    EXPECT_TRUE(process.texts().empty());
    EXPECT_EQ(service->countRequests("GET"), 0);

    // The status 3 ends the window.
    std::vector<std::string> texts = check();
    ASSERT_EQ(texts.back(), St(3, 100, 100));
    manager.UpdateNotify("envA", US_CHECKING, 0, 0);
    manager.UpdateError("envA", US_CHECKING, "late");
    EXPECT_EQ(process.texts().size(), texts.size());
}

TEST_F(UpdateEnvTest, CancelDuringTheDownloadReportsSevenAndInstallsNothing) {
    const std::string hold = root + "/release-hold";
    startService(v2, "2", {"--hold-archive", hold});
    load();
    manager.checkUpdate("envA", "1001", "42", "--cmd");
    ASSERT_TRUE(wardtest::waitUntil([&] { return service->countRequests("GET /upd/") == 1; }));
    // A second request while the first check runs starts no other check.
    manager.checkUpdate("envA", "1001", "42", "--cmd");
    manager.cancelInstall(false);  // cancels whatever the argument
    std::ofstream(hold) << "go";
    ASSERT_TRUE(process.waitFor("\"status\": 7,"));
    waitIdle();
    std::vector<std::string> texts = process.texts();
    EXPECT_EQ(texts.back(), St(7, 100, 100));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), St(5, 100, 100)), 0);
    EXPECT_EQ(service->countRequests("GET /check"), 1);
    // The store holds the new files; the installation is untouched.
    EXPECT_EQ(readAll(store + "/bin/tool"), "#!/bin/sh\necho tool\n");
    EXPECT_EQ(installed("/Resources/6/60000/app.js"), "js one");
    EXPECT_FALSE(exists(install + "/bin/tool"));
    EXPECT_FALSE(manager.getIsExitFlag());
}

TEST_F(UpdateEnvTest, MissingEnvironmentSectionsGiveDefaults) {
    startService(v1, "1");
    load({{"General.envCount", "2"}});
    std::vector<EnvUpdate*> envs;
    manager.GetUpateEnvInfo(envs);
    ASSERT_EQ(envs.size(), 2u);
    EXPECT_EQ(envs[1]->m_envInfo.strProductId, "");
    EXPECT_EQ(envs[1]->m_envInfo.strStorePath, "");
    EXPECT_EQ(manager.getEnvObjByStr(""), envs[1]);
}
