// The real VornRoute, started as a person would in a temporary root, with the
// channel peer tool as the agent and a test page as its first window.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "log/src/log_reader.h"
#include "testing/child_process.h"
#include "testing/tessel_peer.h"
#include "testing/test_root.h"

using vorn::testing::ChildProcess;
using vorn::testing::receivedLine;
namespace fs = std::filesystem;

namespace {

const std::string kBundle = "Library/Application Support/Fenwrel/VornApp/VornRoute.app";

class VornRouteProcess : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string root = vorn::testing::root();
        chmod(root.c_str(), 0755);
        m_bundle = root + "/" + kBundle;
        fs::create_directories(fs::path(m_bundle).parent_path());
        fs::copy(VORN_ROUTE_BUNDLE, m_bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::copy_file(VORN_TEST_PAGE, m_bundle + "/Contents/Resources/index.htm",
                      fs::copy_options::overwrite_existing);
        const std::string tessel = vorn::testing::makeDir("tessel");
        chmod(tessel.c_str(), 0700);
        m_home = vorn::testing::makeDir("home");
        m_logDir = m_home + "/Library/Logs/Fenwrel";
        m_feed = vorn::testing::writeFile("feed", "0x20002\n");
        m_env = {"HOME=" + m_home, "TESSEL_RUNTIME_DIR=" + tessel, "VORN_REACHABILITY_FEED=" + m_feed};
        setenv("TESSEL_RUNTIME_DIR", tessel.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    std::string program() const { return m_bundle + "/Contents/MacOS/VornRoute"; }
    std::string appPathFrame() const {
        return receivedLine("premeeting-to-daemon$app.front.path$" + m_bundle);
    }

    bool startAgent(ChildProcess& agent) {
        return agent.start({VORN_TESSEL_PEER_PATH, "daemon-and-premeeting", "01"}, m_env);
    }
    bool startApp(std::vector<std::string> args = {}) {
        args.insert(args.begin(), program());
        return m_app.start(args, m_env);
    }
    // vorn_appctl's answer; empty when it could not speak to the application.
    std::string control(const std::string& command) {
        ChildProcess tool;
        std::vector<std::string> argv = {VORN_APPCTL_PATH};
        std::istringstream words(command);
        for (std::string word; words >> word;) argv.push_back(word);
        if (!tool.start(argv, m_env)) return std::string();
        tool.waitExit();
        tool.waitForLine([](const std::string&) { return true; }, std::chrono::seconds(5));
        const auto lines = tool.lines();
        return lines.empty() ? std::string() : lines.front();
    }
    // Waits until the control socket answers (the application object stands).
    bool waitForControl() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (control("status-state").rfind("OK", 0) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int exitStatus() {
        const int status = m_app.waitExit(std::chrono::seconds(60));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - status;
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        for (const auto& entry : fs::directory_iterator(m_logDir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("vorn_", 0) == 0 && entry.path().extension() == ".xlog")
                for (const std::string& line : vorn::logreader::ReadLogLines(entry.path().string()))
                    lines.push_back(line);
        }
        return lines;
    }
    // Log lines whose message (after the last "][") equals `text`, with `tag`.
    int logged(const std::vector<std::string>& lines, const std::string& tag, const std::string& text) {
        int n = 0;
        for (const std::string& line : lines)
            if (line.find("][" + tag + "][") != std::string::npos && line.size() >= text.size() + 1 &&
                line.compare(line.size() - text.size(), text.size(), text) == 0 &&
                line[line.size() - text.size() - 1] == '[')
                ++n;
        return n;
    }
    // The application's peak and current resident memory, in KiB, from /proc.
    long memoryKiB(const char* field) const {
        std::ifstream status("/proc/" + std::to_string(m_app.pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
        return -1;
    }
    void setFeed(const std::string& flags) {
        const std::string temp = m_feed + ".new";
        std::ofstream(temp) << flags << "\n";
        fs::rename(temp, m_feed);
    }

    std::string m_bundle, m_home, m_logDir, m_feed;
    std::vector<std::string> m_env;
    ChildProcess m_app;
};

TEST_F(VornRouteProcess, StartsTellsTheAgentItsPathAndQuitsInOrder) {
    // Help opens the help site of the settings with the desktop's handler.
    const std::string bin = vorn::testing::makeDir("bin");
    const std::string opened = vorn::testing::root() + "/opened";
    vorn::testing::writeFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    m_env.push_back("PATH=" + bin + ":" + std::getenv("PATH"));
    const std::string config = m_bundle + "/Contents/Resources/config/vorn.config";
    std::ofstream(config)
        << "<?xml version=\"1.0\"?>\n<configuration><Exhibition>false</Exhibition>"
           "<ProbeHost>127.0.0.1</ProbeHost><HelpSite>http://127.0.0.1:9/help?a=1&amp;b=2</HelpSite>"
           "</configuration>\n";

    ChildProcess agent;
    ASSERT_TRUE(startAgent(agent));
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(agent.waitForLine(appPathFrame()));
    ASSERT_TRUE(waitForControl());
    EXPECT_EQ(control("status-state").substr(0, 40), "OK menu=closed draws=1 highlighted=0 ima");
    EXPECT_EQ(control("geturl vorn://open?id=1"), "OK");
    EXPECT_EQ(control("reopen"), "OK");
    EXPECT_EQ(control("status-click right"), "OK");
    EXPECT_EQ(control("status-state").substr(0, 35), "OK menu=open draws=2 highlighted=1 ");
    EXPECT_EQ(control("status-menu close"), "OK");
    EXPECT_EQ(control("menu help"), "OK");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (vorn::testing::readFile(opened).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(vorn::testing::readFile(opened), "http://127.0.0.1:9/help?a=1&b=2\n");
    // Closing the last window leaves the launcher running.
    ASSERT_TRUE(agent.waitForLine(receivedLine("premeeting-to-daemon$page.loaded$vorn test page"),
                                  std::chrono::seconds(60)));
    EXPECT_EQ(control("close-window index"), "OK");
    EXPECT_EQ(control("close-window index"), "ERROR no such window");
    EXPECT_EQ(control("status-state").substr(0, 2), "OK");

    EXPECT_EQ(control("menu quit"), "OK");
    ASSERT_TRUE(agent.waitForLine(receivedLine("premeeting-to-daemon$front.app.close")));
    EXPECT_EQ(exitStatus(), 0);

    const auto lines = logLines();
    EXPECT_EQ(logged(lines, "VornRoute", "CommandLine:" + program()), 1);
    EXPECT_EQ(logged(lines, "VornRoute", "Open: index.htm"), 1);
    EXPECT_EQ(
        logged(lines, "Cef", "premeeting router - Process [" + std::to_string(agent.pid()) + "] Connected"),
        1);
    EXPECT_EQ(logged(lines, "VornRoute", "cef message loop is quit, now unInitialize YbManager"), 1);
    EXPECT_EQ(logged(lines, "VornRoute", "command ->premeeting-to-daemon$front.app.close"), 1);
    EXPECT_TRUE(fs::exists(m_logDir + "/vorn.mmap2"));
}

TEST_F(VornRouteProcess, SigtermQuitsInOrder) {
    ChildProcess agent;
    ASSERT_TRUE(startAgent(agent));
    ASSERT_TRUE(startApp({"--flag", "third argument"}));
    ASSERT_TRUE(agent.waitForLine(appPathFrame()));
    ASSERT_TRUE(waitForControl());
    m_app.signal(SIGTERM);
    ASSERT_TRUE(agent.waitForLine(receivedLine("premeeting-to-daemon$front.app.close")));
    EXPECT_EQ(exitStatus(), 0);
    const auto lines = logLines();
    EXPECT_EQ(logged(lines, "VornRoute", "CommandLine:" + program()), 1);
    EXPECT_EQ(logged(lines, "VornRoute", "CommandLine:--flag"), 1);
    EXPECT_EQ(logged(lines, "VornRoute", "CommandLine:third argument"), 1);
}

TEST_F(VornRouteProcess, ExhibitionOpensTheUpdatePromptOnce) {
    const std::string config = m_bundle + "/Contents/Resources/config/vorn.config";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<configuration><Exhibition>true</Exhibition>"
                             "<ProbeHost>127.0.0.1</ProbeHost></configuration>\n";
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(startApp());
        ASSERT_TRUE(waitForControl());
        m_app.signal(SIGTERM);
        EXPECT_EQ(exitStatus(), 0);
        m_app.~ChildProcess();
        new (&m_app) ChildProcess();
    }
    const auto lines = logLines();
    EXPECT_EQ(logged(lines, "VornRoute", "Open: page/updatePrompt.htm"), 1);
    EXPECT_EQ(logged(lines, "VornRoute", "xmlConfig.SaveToConfig:false"), 1);
    EXPECT_EQ(logged(lines, "VornRoute", "Open: index.htm"), 1);
    const std::string text = vorn::testing::readFile(config);
    EXPECT_NE(text.find("<Exhibition>false</Exhibition>"), std::string::npos) << text;
}

TEST_F(VornRouteProcess, VornClientIsRotatedAtTenMiB) {
    fs::create_directories(m_logDir);
    for (const auto& [name, size] : {std::pair<std::string, size_t>{"/VornClient", 10485760}}) {
        std::ofstream(m_logDir + name, std::ios::binary) << std::string(size, 'x');
    }
    std::ofstream(m_logDir + "/VornClient.bak") << "older backup";
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(waitForControl());
    EXPECT_FALSE(fs::exists(m_logDir + "/VornClient"));
    EXPECT_EQ(fs::file_size(m_logDir + "/VornClient.bak"), 10485760u);

    // One byte below the limit stays where it is.
    m_app.signal(SIGTERM);
    EXPECT_EQ(exitStatus(), 0);
    std::ofstream(m_logDir + "/VornClient", std::ios::binary) << std::string(10485759, 'y');
    ChildProcess second;
    ASSERT_TRUE(second.start({program()}, m_env));
    ASSERT_TRUE(waitForControl());
    EXPECT_EQ(fs::file_size(m_logDir + "/VornClient"), 10485759u);
    second.signal(SIGTERM);
    second.waitExit(std::chrono::seconds(60));
}

// The test page reports to the agent what reaches it ("page.event$...",
// "page.call$...") and sends on either route when asked ("test.send").
TEST_F(VornRouteProcess, PagesHearTheAgentTheNetworkAndTheMenuAndSendOnTheirRoutes) {
    auto agent = std::make_unique<ChildProcess>();
    ASSERT_TRUE(startAgent(*agent));
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(agent->waitForLine(receivedLine("premeeting-to-daemon$page.loaded$vorn test page"),
                                   std::chrono::seconds(60)));
    ASSERT_TRUE(waitForControl());

    // The page that loads hears the state found at start (the feed's first
    // flags), which was reported before any window existed, without a log
    // line of a change.
    EXPECT_TRUE(agent->waitForLine(
        receivedLine("premeeting-to-daemon$page.event$NetworkChanged${\"connectState\":0}")));

    // A fed network change reaches the page once per change.
    const std::string unreachable =
        receivedLine("premeeting-to-daemon$page.event$NetworkChanged${\"connectState\":2}");
    const std::string transient =
        receivedLine("premeeting-to-daemon$page.event$NetworkChanged${\"connectState\":1}");
    setFeed("0");
    ASSERT_TRUE(agent->waitForLine(unreachable));
    setFeed("0x4");  // still unreachable: no event (when the layer sees this write at all)
    setFeed("0x3");
    ASSERT_TRUE(agent->waitForLine(transient));
    int events = 0;
    for (const std::string& line : agent->lines()) events += line == unreachable;
    EXPECT_EQ(events, 1);

    // About and Preferences reach the page as its setting event.
    EXPECT_EQ(control("menu about"), "OK");
    EXPECT_TRUE(agent->waitForLine(receivedLine(
        "premeeting-to-daemon$page.event$ShowSetting_Notification${\"settingItem\":\"About\"}")));
    EXPECT_EQ(control("menu preferences"), "OK");
    EXPECT_TRUE(agent->waitForLine(receivedLine(
        "premeeting-to-daemon$page.event$ShowSetting_Notification${\"settingItem\":\"Account\"}")));

    // Frames from the agent reach the page's function; page texts leave on their routes.
    agent->writeLine(
        "SEND 0 daemon-to-premeeting$SessionRouter.checkUpdate${\"status\": 1,\"curPercent\":5}");
    EXPECT_TRUE(agent->waitForLine(receivedLine(
        "premeeting-to-daemon$page.call$SessionRouter.checkUpdate${\"status\": 1,\"curPercent\":5}")));
    agent->writeLine("SEND 0 meeting-to-premeeting$test.send$meeting$to the meeting");
    EXPECT_TRUE(agent->waitForLine(receivedLine("premeeting-to-meeting$to the meeting")));
    agent->writeLine("SEND 0 daemon-to-premeeting$test.send$daemon$to the agent");
    EXPECT_TRUE(agent->waitForLine(receivedLine("premeeting-to-daemon$to the agent")));

    // Page texts sent while the agent is away wait for it and arrive in order
    // (the queue's own order is shown on a real channel in ChannelProcess).
    agent->writeLine("QUIT");
    ASSERT_NE(agent->waitExit(), -1);
    EXPECT_EQ(control("menu about"), "OK");
    EXPECT_EQ(control("menu preferences"), "OK");
    agent = std::make_unique<ChildProcess>();
    ASSERT_TRUE(startAgent(*agent));
    const std::string about =
        receivedLine("premeeting-to-daemon$page.event$ShowSetting_Notification${\"settingItem\":\"About\"}");
    const std::string account = receivedLine(
        "premeeting-to-daemon$page.event$ShowSetting_Notification${\"settingItem\":\"Account\"}");
    ASSERT_TRUE(agent->waitForLine(account));
    ASSERT_TRUE(agent->waitForLine(appPathFrame()));
    const std::vector<std::string> got = agent->lines();
    EXPECT_LT(std::find(got.begin(), got.end(), about), std::find(got.begin(), got.end(), account));

    EXPECT_EQ(control("menu quit"), "OK");
    ASSERT_TRUE(agent->waitForLine(receivedLine("premeeting-to-daemon$front.app.close")));
    EXPECT_EQ(exitStatus(), 0);
    const auto lines = logLines();
    EXPECT_EQ(logged(lines, "VornRoute", "dispatch OnNetWorkChanged event to JS, state: 0"), 1);
    EXPECT_EQ(logged(lines, "VornRoute", "dispatch OnNetWorkChanged event to JS, state: 2"), 1);
    EXPECT_EQ(
        logged(lines, "Cef",
               "this is a command from meeting application,command is:$test.send$meeting$to the meeting"),
        1);
}

// An agent text far over the bound of a command is refused before it costs
// more than its own copy: it never reaches a page, the log holds a bounded
// head of it, the texts after it still go through, and SIGTERM still ends
// the launcher in order.
TEST_F(VornRouteProcess, AHugeAgentTextIsRefusedWithBoundedMemoryAndAQuitStillEndsIt) {
    ChildProcess agent;
    ASSERT_TRUE(startAgent(agent));
    ASSERT_TRUE(startApp());
    ASSERT_TRUE(agent.waitForLine(receivedLine("premeeting-to-daemon$page.loaded$vorn test page"),
                                  std::chrono::seconds(60)));
    const long before = memoryKiB("VmRSS:");
    ASSERT_GT(before, 0);

    constexpr size_t kHuge = 32u << 20;
    const std::string head = "daemon-to-premeeting$SessionRouter.checkUpdate$";
    std::string text = head;
    text.resize(head.size() + kHuge, 'x');
    const std::string file = vorn::testing::writeFile("huge", text);
    text.clear();
    text.shrink_to_fit();
    agent.writeLine("SENDFILE 0 " + file);
    // The channel keeps its order: once a later text has come back through
    // the page, the huge one has been dealt with.
    agent.writeLine("SEND 0 daemon-to-premeeting$test.send$daemon$after the huge text");
    ASSERT_TRUE(agent.waitForLine(receivedLine("premeeting-to-daemon$after the huge text"),
                                  std::chrono::seconds(60)));
    const long peak = memoryKiB("VmHWM:");
    std::printf("a 32 MiB agent text: peak %ld KiB, %ld KiB before it\n", peak, before);
    // The channel's buffer of it, and little more; the 32 MiB text used to
    // take the launcher beyond 1 GiB.
    EXPECT_LT(peak - before, 2 * static_cast<long>(kHuge >> 10))
        << "before " << before << " KiB, peak " << peak;
    for (const std::string& line : agent.lines())
        EXPECT_EQ(line.find("page.call$SessionRouter.checkUpdate$xxx"), std::string::npos);

    m_app.signal(SIGTERM);
    ASSERT_TRUE(
        agent.waitForLine(receivedLine("premeeting-to-daemon$front.app.close"), std::chrono::seconds(15)));
    EXPECT_EQ(exitStatus(), 0);
    const auto lines = logLines();
    size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    EXPECT_LT(longest, 4096u);
    EXPECT_EQ(logged(lines, "Cef",
                     "premeeting router - text of " + std::to_string(head.size() + kHuge) +
                         " bytes refused: longer than 1048576 bytes"),
              1);
}

}  // namespace
