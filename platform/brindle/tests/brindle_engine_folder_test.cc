// The engine's folder in the temporary folder outlives a killed application
// only until the next start, which never takes a running application's.

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "brindle/CefClient.h"
#include "engine_fixture.h"
#include "testing/child_process.h"
#include "testing/test_root.h"

namespace {

using brindle_test::Names;
using vorn::testing::ChildProcess;

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// An application that runs the engine until it is killed; the engine's
// process ids once it runs (empty when it did not start).
std::vector<int> StartApplication(ChildProcess& application, const std::string& name) {
    std::vector<int> pids;
    const std::string log = vorn::testing::root() + "/" + name + ".log";
    if (!application.start({ENGINE_HOST_PATH, HELPER_PATH, log}, {}, ChildProcess::kOutput)) return pids;
    size_t cursor = 0;
    std::string line;
    if (!application.nextLine(
            &cursor, [](const std::string& l) { return l.rfind("engine-pids:", 0) == 0; }, &line,
            std::chrono::seconds(60)))
        return pids;
    std::istringstream fields(line.substr(line.find(':') + 1));
    for (int pid; fields >> pid;) pids.push_back(pid);
    return pids;
}

// The one name that `after` has and `before` has not.
std::string Added(const std::set<std::string>& before, const std::set<std::string>& after) {
    for (const std::string& name : after)
        if (before.count(name) == 0) return name;
    return std::string();
}

TEST(EngineFolder, WhatAKilledApplicationLeftGoesWithTheNextStartAndARunningOnesStays) {
    const std::string temporary = brindle_test::UseOwnTemporaryFolder();
    ChildProcess running, killed;
    ASSERT_FALSE(StartApplication(running, "running").empty());
    const std::string runningFolder = Added({}, Names(temporary));
    const std::vector<int> enginePids = StartApplication(killed, "killed");
    ASSERT_FALSE(enginePids.empty());
    const std::string killedFolder = Added({runningFolder}, Names(temporary));
    ASSERT_FALSE(runningFolder.empty() || killedFolder.empty());

    killed.signal(SIGKILL);
    ASSERT_NE(killed.waitExit(), -1);
    for (int pid : enginePids)
        ASSERT_TRUE(brindle_test::RunUntil([pid] { return !brindle_test::Alive(pid); }));
    ASSERT_EQ(Names(temporary).count(killedFolder), 1u) << "a killed application cannot remove its folder";

    // The next start takes the killed one's folder and leaves the running one's.
    ASSERT_TRUE(brindle::CefClient::GetInstance()->InitializeMainProcess(
        0, W(HELPER_PATH), W(vorn::testing::root() + "/cef.log")));
    const std::set<std::string> whileRunning = Names(temporary);
    EXPECT_EQ(whileRunning.count(killedFolder), 0u);
    EXPECT_EQ(whileRunning.count(runningFolder), 1u);
    EXPECT_EQ(whileRunning.size(), 2u);  // with the new start's own
    brindle::CefClient::GetInstance()->Quit();
    brindle::CefClient::GetInstance()->Shutdown();
    EXPECT_EQ(Names(temporary), std::set<std::string>{runningFolder});
    EXPECT_TRUE(running.running() && brindle_test::Alive(running.pid()));
}

}  // namespace
