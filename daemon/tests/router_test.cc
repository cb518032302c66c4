#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/Wardsvcd.h"
#include "daemon/interfaces/IUpdateManager.h"
#include "daemon/interfaces/InstallLayout.h"
#include "daemon/tests/support/wardsvcd_test_support.h"
#include "ipc/IpcBlock.h"
#include "system_path.h"
#include "testing/test_root.h"

using namespace wardtest;
namespace fs = std::filesystem;

namespace {

// Records what Wardsvcd asks of its update manager.
class RecordingManager : public IUpdateManager {
public:
    void SetCommandProcess(ICommandProcess* process) override { m_process = process; }
    bool getStartFlag() override { return m_started; }
    void initialize() override { m_started = true; }
    void checkUpdate(const std::string& env, const std::string& siteId, const std::string& userId,
                     const std::string& command) override {
        calls.push_back("checkUpdate(" + env + "|" + siteId + "|" + userId + "|" + command + ")");
    }
    void cancelInstall(bool cancel) override {
        calls.push_back(cancel ? "cancelInstall(true)" : "cancelInstall(false)");
    }

    std::vector<std::string> calls;
    ICommandProcess* m_process = nullptr;
    bool m_started = false;
};

void deliver(Wardsvcd& daemon, const std::string& text) {
    std::string block = text;
    if (block.size() < std::size_t(kIpcBlockSize)) block.resize(kIpcBlockSize, '\0');
    daemon.router().onMessageReceived(nullptr, block.data(), int(block.size()));
}

struct RouteCase {
    std::string text;
    std::vector<std::string> calls;
    bool stillRunning;
};

TEST(RouterTest, RoutesEachCommandToTheUpdateManagerOrTheDaemon) {
    const std::string head = "daemon-to-svcd$SessionRouter.checkUpdate$";
    const std::string longCommand(3000, 'c');
    const std::vector<RouteCase> cases = {
        {head + "envA$1001$42$--cmd a$b", {"checkUpdate(envA|1001|42|--cmd a$b)"}, true},
        {head + "envA$1001$42$", {"checkUpdate(envA|1001|42|)"}, true},
        // Missing fields are empty rather than copies of the rest.
        {head + "envA", {"checkUpdate(envA|||)"}, true},
        {head + "envA$1001", {"checkUpdate(envA|1001||)"}, true},
        // Judged on the first 2048 bytes.
        {head + "e$1$2$" + longCommand,
         {"checkUpdate(e|1|2|" + longCommand.substr(0, SVCDRouter::kMaxText - head.size() - 6) + ")"},
         true},
        {"daemon-to-svcd$SessionRouter.CancelDownload$", {"cancelInstall(true)"}, true},
        {"daemon-to-svcd$SessionRouter.CancelDownload$anything", {"cancelInstall(true)"}, true},
        {"daemon-to-svcd$SessionRouter.CancelDownload", {}, true},
        {"daemon-to-svcd$SessionRouter.checkUpdate", {}, true},
        // The character after the route is skipped whatever it is.
        {"daemon-to-svcd#SessionRouter.checkUpdate$x$y$z$w", {"checkUpdate(x|y|z|w)"}, true},
        {"daemon-to-svcd", {}, true},
        {"daemon-to-svcd$exit", {}, true},
        {"daemon-to-svcd$unknown", {}, true},
        {"svcd-to-daemon$SessionRouter.checkUpdate$a$b$c$d", {}, true},
        {"exit ", {}, true},
        {"exi", {}, true},
        {"exit", {}, false},
        {std::string("exit\0trailing", 13), {}, false},
    };
    for (const auto& c : cases) {
        RecordingManager manager;
        Wardsvcd daemon(manager);
        deliver(daemon, c.text);
        EXPECT_EQ(manager.calls, c.calls) << c.text.substr(0, 80);
        EXPECT_EQ(daemon.running(), c.stillRunning) << c.text.substr(0, 80);
    }
}

TEST(RouterTest, TextIsBoundedByTheBytesReceived) {
    RecordingManager manager;
    Wardsvcd daemon(manager);
    const std::string text = "exitXYZ";
    daemon.router().onMessageReceived(nullptr, text.data(), 4);  // no zero byte within len
    EXPECT_FALSE(daemon.running());
}

TEST(RouterTest, LanguageCommandsReplaceTheApplicationLink) {
    const std::string apps = vorn::testing::makeDir("Applications");
    vorn::testing::makeDir("Applications/Kvex Parlomi.app/Contents");
    vorn::testing::makeDir("Applications/Kvex meeting/sub");
    vorn::testing::makeDir("Applications/Fenwrel云会议 old.app");
    vorn::testing::makeDir("Applications/Other.app");
    // A link into a folder that must survive: removal takes the link only.
    const std::string keep = vorn::testing::makeDir("keep");
    vorn::testing::writeFile("keep/file", "x");
    fs::create_symlink(keep, apps + "/Kvex Parlomi link");
    const std::string bundle = system_path("/Library/Application Support/Fenwrel/VornApp/VornRoute.app");

    RecordingManager manager;
    Wardsvcd daemon(manager);
    deliver(daemon, "daemon-to-svcd$user.lang.is.cn");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(apps)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Fenwrel云会议.app", "Other.app"}));
    EXPECT_EQ(fs::read_symlink(apps + "/Fenwrel云会议.app"), bundle);
    EXPECT_TRUE(fs::exists(keep + "/file"));

    deliver(daemon, "daemon-to-svcd$user.lang.is.en");
    EXPECT_FALSE(fs::symlink_status(apps + "/Fenwrel云会议.app").type() != fs::file_type::not_found);
    EXPECT_EQ(fs::read_symlink(apps + "/Kvex Parlomi.app"), bundle);
    EXPECT_EQ(daemon.makeSoftLinkImpl(false), 0);  // again: the old link is replaced
    EXPECT_TRUE(manager.calls.empty());
}

TEST(RouterTest, MakeSoftLinkReportsAMissingApplicationsFolder) {
    RecordingManager manager;
    Wardsvcd daemon(manager);
    EXPECT_NE(daemon.makeSoftLinkImpl(true), 0);
}

// The daemon's own channel in the test root, with a raw peer on the agent's side.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        vorn::testing::makeDir("Users/Shared");
        ASSERT_TRUE(m_daemon.openChannel());
        m_agent = unixConnect(WardSvc::Layout::SocketPath());
        ASSERT_GE(m_agent, 0);
        ASSERT_TRUE(m_log.waitFor("svcd router Connected"));
    }
    void TearDown() override {
        if (m_agent >= 0) ::close(m_agent);
        m_daemon.closeChannel();
    }
    std::string nextBlock() { return describeBlock(readBytes(m_agent, kIpcBlockSize)); }
    static std::string block(const std::string& text) {
        std::string bytes = text;
        bytes.resize(kIpcBlockSize, '\0');
        return describeBlock(bytes);
    }

    LogLines m_log;
    RecordingManager m_manager;
    Wardsvcd m_daemon{m_manager};
    int m_agent = -1;
};

TEST_F(ReportTest, ReportsGoOutAsOneBlockEach) {
    const std::string status = "{\"status\": 2,\"curPercent\":50,\"allPercent\":25}";
    m_daemon.UpdateProcess(0, status);
    EXPECT_EQ(nextBlock(), block("svcd-to-daemon$SessionRouter.checkUpdate$" + status));
    const std::string error = "{\"status\": 1,\"message\":\"check failed\"}";
    m_daemon.UpdateError(0, error);
    EXPECT_EQ(nextBlock(), block("svcd-to-daemon$SessionRouter.updateError$" + error));
    // A frame over one block is dropped whole; the next one still arrives.
    m_daemon.UpdateProcess(0, std::string(kIpcBlockSize, 'x'));
    m_daemon.process(0, "$x");
    EXPECT_EQ(nextBlock(), block("svcd-to-daemon$x"));
}

TEST_F(ReportTest, WebRequestSendsTheDummyTextThenTheQuery) {
    for (const std::string query : {"cmd=open&id=7", "", "a$b"}) {
        m_daemon.handleWebRequest("/6/60001/", query);
        EXPECT_EQ(nextBlock(), block("dummy_message_from_svcd.serice.to.deamon"));
        EXPECT_EQ(nextBlock(), block("svcd-to-daemon$svcd.call.premeeting$" + query));
    }
}

// A query over 4060 bytes makes a frame no block can carry: the log says it
// was dropped instead of claiming it was sent.
TEST_F(ReportTest, WebQueryTooLongForABlockIsLoggedAsDropped) {
    const std::string query(kIpcBlockSize - 35, 'q');
    m_daemon.handleWebRequest("/6/60000/", query);
    m_daemon.handleWebRequest("/6/60000/", "next");
    EXPECT_EQ(nextBlock(), block("dummy_message_from_svcd.serice.to.deamon"));
    EXPECT_EQ(nextBlock(), block("dummy_message_from_svcd.serice.to.deamon"));
    EXPECT_EQ(nextBlock(), block("svcd-to-daemon$svcd.call.premeeting$next"));
    EXPECT_EQ(m_log.count("call vornRoute dropped: a frame of 4097 bytes does not fit a block"), 1);
    EXPECT_EQ(m_log.count("call vornRoute,cmd:svcd-to-daemon$svcd.call.premeeting$qqq"), 0);
    EXPECT_EQ(m_log.count("call vornRoute,cmd:svcd-to-daemon$svcd.call.premeeting$next"), 1);
}

// A flood of web requests that the agent does not read is held back, not
// dropped: the daemon takes requests only while the channel has room for
// their forwards, each request it takes reaches the agent once and in order,
// and the agent's update reports overtake the forwards still queued.
TEST_F(ReportTest, WebFloodIsHeldBackNeverDroppedAndReportsGoFirst) {
    int taken = 0;
    while (m_daemon.handleWebRequest("/6/60000/", "flood " + std::to_string(taken))) {
        ++taken;
        ASSERT_LE(taken, 100) << "the channel took more than it can hold";
    }
    EXPECT_GE(taken, kIpcMaxQueuedBulkBlocks / 2);
    const std::string status = "{\"status\": 1,\"curPercent\":10,\"allPercent\":2}";
    m_daemon.UpdateProcess(0, status);

    std::vector<std::string> flood, reports;
    int reportAfter = -1;
    while (static_cast<int>(flood.size()) < 2 * taken || reports.empty()) {
        const std::string got = nextBlock();
        ASSERT_NE(got, "") << "blocks missing after " << flood.size();
        if (got == block("svcd-to-daemon$SessionRouter.checkUpdate$" + status)) {
            reports.push_back(got);
            reportAfter = static_cast<int>(flood.size());
        } else {
            flood.push_back(got);
        }
    }
    for (int i = 0; i < taken; ++i) {
        EXPECT_EQ(flood[2 * i], block("dummy_message_from_svcd.serice.to.deamon")) << i;
        EXPECT_EQ(flood[2 * i + 1], block("svcd-to-daemon$svcd.call.premeeting$flood " + std::to_string(i)))
            << i;
    }
    EXPECT_LT(reportAfter, 2 * taken - kIpcMaxQueuedBulkBlocks + 2)
        << "the report waited behind queued forwards";
    EXPECT_EQ(readBytes(m_agent, 1, std::chrono::milliseconds(200)), "");
    EXPECT_EQ(m_log.count("parameter:flood"), taken);
    EXPECT_EQ(m_log.count("call vornRoute,cmd:svcd-to-daemon$svcd.call.premeeting$flood"), taken);
    // The channel has room again.
    EXPECT_TRUE(m_daemon.handleWebRequest("/6/60000/", "after"));
    EXPECT_EQ(nextBlock(), block("dummy_message_from_svcd.serice.to.deamon"));
    EXPECT_EQ(nextBlock(), block("svcd-to-daemon$svcd.call.premeeting$after"));
}

TEST_F(ReportTest, ExitFromTheManagerOrTheAgentStopsTheChannel) {
    m_daemon.NotifyProcessExit(0);
    EXPECT_FALSE(m_daemon.running());
    // The stopped channel sends nothing more.
    m_daemon.UpdateProcess(0, "late");
    EXPECT_EQ(readBytes(m_agent, 1, std::chrono::milliseconds(300)), "");

    Wardsvcd other(m_manager);
    other.process(0, "deamon.exit");
    EXPECT_FALSE(other.running());
}

TEST_F(ReportTest, ReportsWithoutAChannelAreDropped) {
    m_daemon.closeChannel();
    m_daemon.UpdateProcess(0, "{}");
    m_daemon.UpdateError(0, "{}");
    m_daemon.handleWebRequest("/6/60000/", "q");
    EXPECT_TRUE(m_manager.calls.empty());
}

TEST(ChannelTest, MissingSocketFolderLeavesTheDaemonWithoutAChannel) {
    LogLines log;
    RecordingManager manager;
    Wardsvcd daemon(manager);
    EXPECT_FALSE(daemon.openChannel());  // no Users/Shared under the root
    EXPECT_EQ(log.count("Wardsvcd::run create channel failed:"), 1);
    daemon.UpdateProcess(0, "{}");
    daemon.exit();
    EXPECT_FALSE(daemon.running());
    daemon.closeChannel();
}

TEST(PeerTest, RootConsoleUserAndHomeOwnerAreAllowed) {
    const std::string home = vorn::testing::makeDir("Users/bin");
    ASSERT_EQ(::chown(home.c_str(), 2, 2), 0);
    vorn::testing::writeFile("Library/Application Support/Fenwrel/VornApp/cur_home__Wardsvcd.txt",
                             "/Users/bin\n");
    vorn::testing::writeFile("Library/Application Support/Fenwrel/VornApp/cur_user__Wardsvcd.txt",
                             "daemon\n");
    RecordingManager manager;
    Wardsvcd daemon(manager);
    const struct {
        uid_t uid;
        bool allowed;
    } cases[] = {{0, true}, {2, true}, {1, true}, {65534, false}, {3, false}};
    for (const auto& c : cases) EXPECT_EQ(daemon.allowPeer(c.uid), c.allowed) << c.uid;

    // Without the state files only root is left.
    fs::remove_all(vorn::testing::root() + "/Library");
    for (uid_t uid : {1u, 2u}) EXPECT_FALSE(daemon.allowPeer(uid)) << uid;
    EXPECT_TRUE(daemon.allowPeer(0));
}

TEST(HomeTest, HomeFileLosesItsLastByte) {
    const struct {
        std::string content;
        std::string home;
    } cases[] = {
        {"/Users/alice\n", "/Users/alice"},
        {"/Users/alice", "/Users/alic"},
        {"", ""},
        {"/Users/" + std::string(2000, 'a') + "\n", ("/Users/" + std::string(2000, 'a')).substr(0, 1023)},
    };
    for (const auto& c : cases) {
        vorn::testing::writeFile("Library/Application Support/Fenwrel/VornApp/cur_home__Wardsvcd.txt",
                                 c.content);
        EXPECT_EQ(Wardsvcd::readHomeFolder(), c.home) << c.content.substr(0, 20);
    }
    fs::remove(system_path("/Library/Application Support/Fenwrel/VornApp/cur_home__Wardsvcd.txt"));
    EXPECT_EQ(Wardsvcd::readHomeFolder(), "");
}

}  // namespace
