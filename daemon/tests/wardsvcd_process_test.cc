#include "daemon/tests/support/wardsvcd_process.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "daemon/tests/support/wardsvcd_test_support.h"
#include "daemon/web_service/WebService.h"
#include "log/src/log_reader.h"
#include "system_path.h"
#include "testing/child_process.h"
#include "testing/test_root.h"

using namespace wardtest;
namespace fs = std::filesystem;

namespace {

constexpr int kStreams = kDaemonStreams;
const std::string& kInstall = kInstallFolder;

class WardsvcdProcess : public WardsvcdProcessTest {};

TEST_F(WardsvcdProcess, WaitsForTheLogFolderServesTheAgentAndEndsOnExit) {
    ASSERT_TRUE(m_daemon.start({m_program}, {}, kStreams));
    ASSERT_TRUE(m_daemon.waitForOutput("wait to create file -> " + m_logDir, 2));
    EXPECT_FALSE(fs::exists(m_socket));  // nothing is served before the log opens
    fs::create_directories(m_logDir);
    ASSERT_TRUE(m_daemon.waitForOutput("begin init log file -> chown daemon " + m_logDir));
    ASSERT_TRUE(waitUntil([&] { return m_daemon.output().back() == m_logDir; }));  // the log is open
    EXPECT_EQ(m_daemon.output().front(), "daemon");
    struct stat info;
    ASSERT_EQ(::stat(m_logDir.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1u);  // the user "daemon"

    ASSERT_TRUE(waitUntil([&] { return fs::exists(m_socket); }));
    EXPECT_EQ(fs::status(m_socket).permissions() & fs::perms::all, fs::perms::all);
    ASSERT_TRUE(routesLanguage(false));
    endWithExit();

    const auto lines = logLines();
    EXPECT_EQ(countContaining(lines, "svcd router received:daemon-to-svcd$user.lang.is.en,count:30"), 1);
    EXPECT_EQ(countContaining(lines, "svcd router received:exit,count:4"), 1);
    EXPECT_EQ(countContaining(lines, "Wardsvcd::run WebService start"), 1);
    EXPECT_EQ(countContaining(lines, "WebService::Start  Succ"), 1);

    // The daemon logs without compression or encryption: every block of its
    // day file starts with 0x08, and the file decodes without a damaged stretch.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(m_logDir)) {
        if (entry.path().extension() != ".xlog") continue;
        ++files;
        const vorn::logreader::Result file = vorn::logreader::ReadLogFile(entry.path().string());
        ASSERT_TRUE(file.opened) << entry.path();
        EXPECT_TRUE(file.errors.empty()) << entry.path() << ": " << file.errors.front();
        ASSERT_FALSE(file.blocks.empty()) << entry.path();
        for (const auto& block : file.blocks) EXPECT_EQ(block.start, 0x08) << "block at " << block.offset;
    }
    EXPECT_EQ(files, 1);
}

// A log folder that is a link is refused (the daemon says so and waits): its
// target keeps its owner and gets no log. Once a real folder stands there,
// the daemon goes on.
TEST_F(WardsvcdProcess, LogFolderThatIsALinkIsRefusedAndKeepsItsTargetsOwner) {
    const std::string elsewhere = vorn::testing::makeDir("elsewhere");
    fs::create_directories(fs::path(m_logDir).parent_path());
    fs::create_directory_symlink(elsewhere, m_logDir);
    ASSERT_TRUE(m_daemon.start({m_program}, {}, kStreams));
    ASSERT_TRUE(m_daemon.waitForOutput("refuse log folder -> " + m_logDir + ": " + m_logDir + " is a link"));
    struct stat info;
    ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(m_socket));

    fs::remove(m_logDir);
    fs::create_directory(m_logDir);
    ASSERT_TRUE(m_daemon.waitForOutput("begin init log file -> chown daemon " + m_logDir));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(m_socket); }));
    endWithExit();
    ASSERT_EQ(::stat(m_logDir.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1u);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The user makes "~/Library/Logs" a link to the folder that holds the
// install root: the walk from the root refuses it, so the folder is not
// handed to the user and the log's expiry never runs there. A part below the
// home that belongs to another user is refused the same way.
TEST_F(WardsvcdProcess, LinkOrStrangersFolderBelowTheHomeIsRefused) {
    const std::string fenwrel = vorn::testing::root() + "/Library/Application Support/Fenwrel";
    const std::string logs = vorn::testing::root() + "/Users/daemon/Library/Logs";
    fs::create_directories(fs::path(logs).parent_path());
    fs::create_directory_symlink(vorn::testing::root() + "/Library/Application Support", logs);
    struct stat before;
    ASSERT_EQ(::stat(fenwrel.c_str(), &before), 0);
    ASSERT_TRUE(m_daemon.start({m_program}, {}, kStreams));
    ASSERT_TRUE(m_daemon.waitForOutput("refuse log folder -> " + m_logDir + ": " + logs + " is a link"));
    ASSERT_TRUE(m_daemon.waitForOutput("wait to create file -> " + m_logDir, 3));
    struct stat after;
    ASSERT_EQ(::stat(fenwrel.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    for (const auto& entry : fs::directory_iterator(fenwrel))
        EXPECT_EQ(entry.path().filename().string().rfind("svcd", 0), std::string::npos) << entry.path();
    EXPECT_TRUE(fs::exists(fenwrel + "/VornApp/update.ini"));
    EXPECT_TRUE(fs::exists(fenwrel + "/VornApp/Wardsvcd"));
    ::kill(m_daemon.pid(), SIGKILL);
    m_daemon.waitExit();

    // A real folder, but "Logs" belongs to another user (bin, uid 2).
    fs::remove(logs);
    fs::create_directories(m_logDir);
    ASSERT_EQ(::chown(logs.c_str(), 2, 2), 0);
    ChildProcess second;
    ASSERT_TRUE(second.start({m_program}, {}, kStreams));
    ASSERT_TRUE(second.waitForOutput("refuse log folder -> " + m_logDir + ": " + logs +
                                     " belongs to uid 2, not to the user or root"));
    struct stat info;
    ASSERT_EQ(::stat(m_logDir.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_TRUE(fs::is_empty(m_logDir));
    ::kill(second.pid(), SIGKILL);
    second.waitExit();
}

// Once open, the log reaches its folder through the descriptor that the walk
// checked: a link swapped in for the folder takes none of its files.
TEST_F(WardsvcdProcess, LogKeepsToTheCheckedFolderWhenThePathIsSwapped) {
    startWithLogFolder();
    ASSERT_TRUE(waitUntil([&] { return m_daemon.output().back() == m_logDir; }));  // the log is open
    const std::string moved = m_logDir + ".moved";
    const std::string elsewhere = vorn::testing::makeDir("elsewhere");
    fs::rename(m_logDir, moved);
    fs::create_directory_symlink(elsewhere, m_logDir);
    ASSERT_TRUE(routesLanguage(true));
    endWithExit();
    EXPECT_TRUE(fs::is_empty(elsewhere));
    int lines = 0;
    for (const auto& entry : fs::directory_iterator(moved))
        if (entry.path().extension() == ".xlog")
            lines += countContaining(vorn::logreader::ReadLogLines(entry.path().string()),
                                     "svcd router received:exit");
    EXPECT_EQ(lines, 1);
}

TEST_F(WardsvcdProcess, WebRequestIsAnsweredAndForwardedToTheAgent) {
    startWithLogFolder();
    ChildProcess agent;
    ASSERT_TRUE(agent.start(
        {VORN_AGENT_PATH, "-s", m_socket, "-n", "5", "-t", "30000", "--", "daemon-to-svcd$user.lang.is.cn"},
        {}, kStreams));
    // The routed command shows that the agent's connection is the daemon's current one.
    ASSERT_TRUE(
        waitUntil([&] { return fs::is_symlink(vorn::testing::root() + "/Applications/Fenwrel云会议.app"); }));
    int fd = -1;
    ASSERT_TRUE(waitUntil([&] { return (fd = tcpConnect(m_port)) >= 0; }));

    ASSERT_TRUE(writeAll(fd, httpGet("/6/60000/?cmd=open&id=7")));
    EXPECT_EQ(readBytes(fd, kWebReply.size()), kWebReply);
    // No reply for these: the next bytes are the reply to the request after them.
    ASSERT_TRUE(writeAll(fd, httpGet("/6/60000") + httpGet("/") + httpGet("/6/60001/?a$b")));
    EXPECT_EQ(readBytes(fd, kWebReply.size() + 1, std::chrono::milliseconds(1500)), kWebReply);
    ::close(fd);

    // The daemon sends nothing when it accepts, so the fifth block the agent
    // waits for comes from this last request.
    ASSERT_TRUE(writeAll(fd = tcpConnect(m_port), httpGet("/6/60001/")));
    EXPECT_EQ(readBytes(fd, kWebReply.size()), kWebReply);
    ::close(fd);
    ASSERT_EQ(agent.waitExit(), 0);
    std::vector<std::string> blocks;
    for (const auto& line : agent.output()) blocks.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(blocks, (std::vector<std::string>{
                          "dummy_message_from_svcd.serice.to.deamon",
                          "svcd-to-daemon$svcd.call.premeeting$cmd=open&id=7",
                          "dummy_message_from_svcd.serice.to.deamon",
                          "svcd-to-daemon$svcd.call.premeeting$a$b",
                          "dummy_message_from_svcd.serice.to.deamon",
                      }));
    endWithExit();
}

TEST_F(WardsvcdProcess, OnlyRootAndTheConsoleUserMayUseTheSocket) {
    vorn::testing::writeFile(kInstall + "/cur_user__Wardsvcd.txt", "bin\n");
    startWithLogFolder();
    const struct {
        uid_t uid;
        const char* command;
        const char* link;
        bool allowed;
    } peers[] = {
        {65534, "exit", nullptr, false},
        {2, "daemon-to-svcd$user.lang.is.cn", "Fenwrel云会议.app", true},  // "bin", the console user
    };
    for (const auto& peer : peers) {
        std::string block = peer.command;
        block.resize(4096, '\0');
        const std::string socket = m_socket;
        pid_t child = ::fork();
        if (child == 0) {
            // Only async-signal-safe calls here. Exit 0: the daemon closed the
            // connection; the alarm ends a child whose connection stays open.
            if (::setgid(65534) != 0 || ::setuid(peer.uid) != 0) ::_exit(10);
            int fd = unixConnect(socket);
            if (fd < 0) ::_exit(11);
            ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
            ::alarm(3);
            char byte;
            ssize_t n = ::read(fd, &byte, 1);
            ::_exit(n <= 0 ? 0 : 12);
        }
        ASSERT_GT(child, 0);
        if (peer.link) {
            EXPECT_TRUE(waitUntil(
                [&] { return fs::is_symlink(vorn::testing::root() + "/Applications/" + peer.link); }));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (!peer.allowed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }
    // The refused "exit" was never obeyed: the daemon still routes commands.
    ASSERT_TRUE(routesLanguage(false));
    EXPECT_EQ(m_daemon.waitExit(std::chrono::milliseconds(0)), -1);
    endWithExit();
    const auto lines = logLines();
    EXPECT_EQ(countContaining(lines, "refused peer uid 65534"), 1);
    EXPECT_EQ(countContaining(lines, "svcd router received:exit"), 1);  // only the allowed one
}

// Any user may make a folder at the socket path: it does not keep the
// socket away, and "exit" still reaches the daemon.
TEST_F(WardsvcdProcess, FolderAtTheSocketPathIsRemoved) {
    fs::create_directories(m_socket + "/inside");
    ASSERT_EQ(::chown(m_socket.c_str(), 65534, 65534), 0);
    startWithLogFolder();
    ASSERT_TRUE(waitUntil([&] { return fs::is_socket(m_socket); }));
    ASSERT_TRUE(routesLanguage(true));
    endWithExit();
}

// A channel that cannot be made is tried again, with a log line, until it is.
TEST_F(WardsvcdProcess, ChannelThatCannotBeMadeIsTriedAgain) {
    fs::remove_all(vorn::testing::root() + "/Users/Shared");
    fs::create_directories(m_logDir);
    ASSERT_TRUE(m_daemon.start({m_program}, {}, kStreams));
    // The body starts the web service after its first try at the channel.
    int fd = -1;
    ASSERT_TRUE(waitUntil([&] { return (fd = tcpConnect(m_port)) >= 0; }));
    ::close(fd);
    vorn::testing::makeDir("Users/Shared");
    ASSERT_TRUE(waitUntil([&] { return fs::is_socket(m_socket); }, std::chrono::seconds(20)));
    ASSERT_TRUE(routesLanguage(false));
    endWithExit();
    EXPECT_EQ(countContaining(logLines(), "Wardsvcd::run create channel failed:bind"), 1);
}

int openDescriptors(pid_t pid) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++n;
    return n;
}

// 1100 idle web connections, more than the daemon's descriptor limit: the
// web service holds a bounded number of them, and the agent's socket still
// accepts and routes.
TEST_F(WardsvcdProcess, ManyWebConnectionsLeaveTheSocketRouting) {
    rlimit mine{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &mine), 0);
    const rlimit daemonFiles{std::min<rlim_t>(1024, mine.rlim_max), mine.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &daemonFiles), 0);  // what the daemon inherits
    startWithLogFolder();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &mine), 0);
    if (mine.rlim_cur < 2300) GTEST_SKIP() << "the test needs 2300 descriptors";
    int fd = -1;
    ASSERT_TRUE(waitUntil([&] { return (fd = tcpConnect(m_port)) >= 0; }));
    const int before = openDescriptors(m_daemon.pid());
    std::vector<int> clients{fd};
    for (int i = 1; i < 1100; ++i) {
        clients.push_back(tcpConnect(m_port));
        ASSERT_GE(clients.back(), 0) << i;
    }
    ASSERT_TRUE(waitUntil([&] { return openDescriptors(m_daemon.pid()) >= before + 20; }));
    ASSERT_TRUE(routesLanguage(true));
    EXPECT_LE(openDescriptors(m_daemon.pid()), before + yb::WebService::kDefaultSessionLimit + 8);
    for (int client : clients) ::close(client);
    endWithExit();
}

TEST_F(WardsvcdProcess, HeldPortGivesUpTheWebServiceButKeepsTheSocket) {
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 4), 0);

    startWithLogFolder();
    ASSERT_TRUE(routesLanguage(true));
    // The body idles 5 s before it looks at its running flag, time enough for
    // the three bind attempts.
    endWithExit();
    ::close(holder);
    const auto lines = logLines();
    EXPECT_EQ(countContaining(lines, "WebService::Start  bind port failed"), 4);
    EXPECT_EQ(countContaining(lines, "WebService::Start  Succ"), 0);
}

}  // namespace
