// The tool programs on ordinary mistakes: --help and -h print the usage and
// exit 0, a bad option or value is named and exits 2, and a busy port, a
// missing release, a folder or a buffer file get a plain message, no abort.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log/src/appender.h"
#include "testing/socket_peers.h"
#include "testing/test_root.h"
#include "xlogger/xlogger.h"

extern char** environ;

namespace {

using vorn::testing::readFile;
using vorn::testing::root;

struct Outcome {
    int status = -1;  // exit status, or -1 when it did not exit by itself
    std::string out, err;
};

// Runs a program with the test's environment; kills it after `bound`.
Outcome run(std::vector<std::string> argv, std::chrono::seconds bound = std::chrono::seconds(20)) {
    static int n = 0;
    const std::string out = root() + "/out" + std::to_string(++n), err = out + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    Outcome result;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return result;
    posix_spawn_file_actions_destroy(&actions);
    const auto end = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const kTools[] = {VORN_AGENT_PATH,       VORN_UPDATE_SERVICE_PATH, VORN_LOG_READER_PATH,
                              VORN_AGENT_RELAY_PATH, VORN_MEETING_PAGE_PATH,   VORN_APPCTL_PATH,
                              VORN_TESSEL_PEER_PATH, VORN_PLUGIN_HOST_PATH,    WARDSVCD_PATH};

TEST(ToolUsage, HelpPrintsTheUsageAndExitsZero) {
    for (const char* tool : kTools) {
        for (const char* help : {"--help", "-h"}) {
            Outcome r = run({tool, help});
            EXPECT_EQ(r.status, 0) << tool << " " << help;
            EXPECT_TRUE(has(r.out, "usage: ")) << tool << " " << help << ": " << r.out;
        }
    }
}

TEST(ToolUsage, BadOptionOrValueIsNamedAndExitsTwo) {
    const std::string release = vorn::testing::makeDir("release");
    vorn::testing::writeFile("release/Config.xml", "<files/>");
    struct Case {
        std::vector<std::string> argv;
        std::string said;
    } cases[] = {
        {{VORN_AGENT_PATH, "-t", "1e3"}, "-t: '1e3' is not a whole number of milliseconds"},
        {{VORN_AGENT_PATH, "-n", "-2"}, "-n: '-2' is not a whole number of blocks"},
        {{VORN_AGENT_PATH, "--verbose"}, "unknown option '--verbose'"},
        {{VORN_AGENT_PATH, "-t"}, "-t needs a value"},
        {{VORN_UPDATE_SERVICE_PATH, "--release", release, "--port", "70000"},
         "--port: '70000' is not a port"},
        {{VORN_UPDATE_SERVICE_PATH, "--release", release, "--fail-check", "x"}, "--fail-check: 'x' is not"},
        {{VORN_UPDATE_SERVICE_PATH, "--relaese", release}, "unknown option '--relaese'"},
        {{VORN_UPDATE_SERVICE_PATH}, "--release DIR is required"},
        {{VORN_UPDATE_SERVICE_PATH, "--release", root() + "/nonexistent"}, "/nonexistent' is not a folder"},
        {{VORN_UPDATE_SERVICE_PATH, "--release", vorn::testing::makeDir("empty")},
         "the release has no manifest"},
        {{VORN_LOG_READER_PATH, "--keyfile", "k"}, "unknown option '--keyfile'"},
        {{VORN_LOG_READER_PATH}, "no log file given"},
        {{VORN_AGENT_RELAY_PATH, "-t", "soon"}, "-t: 'soon' is not a whole number of milliseconds"},
        {{VORN_AGENT_RELAY_PATH, "extra"}, "unexpected argument 'extra'"},
        {{VORN_MEETING_PAGE_PATH, "--port", "0", "page.htm"}, "--port: '0' is not a port"},
        {{VORN_MEETING_PAGE_PATH, "--size", "big", "page.htm"}, "--size: 'big' is not WIDTHxHEIGHT"},
        {{VORN_MEETING_PAGE_PATH, root() + "/missing.htm"}, "no page file '"},
        {{VORN_MEETING_PAGE_PATH}, "one PAGE file is needed"},
        {{VORN_APPCTL_PATH, "--socket", "x", "status-state"}, "vorn_appctl: unknown option '--socket'"},
        {{VORN_APPCTL_PATH, "-a"}, "-a needs a value"},
        {{VORN_APPCTL_PATH}, "no command given"},
        {{VORN_TESSEL_PEER_PATH, "-v", "Video", "peer"}, "vorn_tessel_peer: unknown option '-v'"},
        {{VORN_TESSEL_PEER_PATH, "Video"}, "CHANNEL and PEER_ID are needed"},
        {{VORN_PLUGIN_HOST_PATH, "--bundle"}, "unknown option --bundle"},
        // The daemon refuses before it looks for its home or log folder.
        {{WARDSVCD_PATH, "--verbose"}, "Wardsvcd: unknown option '--verbose'"},
        {{WARDSVCD_PATH, "start"}, "Wardsvcd: unexpected argument 'start'"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.argv);
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_TRUE(has(r.err, c.said)) << r.err;
    }
}

TEST(ToolUsage, UpdateServiceOnABusyPortSaysSo) {
    const std::string release = vorn::testing::makeDir("release");
    vorn::testing::writeFile("release/Config.xml", "<files/>");
    const unsigned short port = vorn::testing::freePort();
    // Held by a listener of this test for the run.
    std::string portText = std::to_string(port);
    int held = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(held, 1), 0);
    Outcome r = run({VORN_UPDATE_SERVICE_PATH, "--release", release, "--port", portText});
    ::close(held);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "port " + portText + " is in use")) << r.err;
}

TEST(ToolUsage, LogReaderNamesAFolderAndABufferFile) {
    Outcome folder = run({VORN_LOG_READER_PATH, vorn::testing::makeDir("logs")});
    EXPECT_EQ(folder.status, 1);
    EXPECT_TRUE(has(folder.err, "is a folder, not a log file")) << folder.err;

    // A buffer file holds one block at its start and zeros after it; the
    // blocks of a day file make one just as well.
    const std::string logs = root() + "/logs";
    appender_open(AppenderAsync, logs.c_str(), "svcd", "", false);
    xlogger_SetLevel(LevelInfo);
    xinfo2("ToolUsage", "pending line");
    appender_close();
    std::string blocks;
    for (const auto& entry : std::filesystem::directory_iterator(logs))
        if (entry.path().extension() == ".xlog") blocks = readFile(entry.path());
    ASSERT_FALSE(blocks.empty());
    blocks.resize(153600, '\0');
    const std::string buffer = vorn::testing::writeFile("crash/svcd.mmap2", blocks);
    Outcome r = run({VORN_LOG_READER_PATH, buffer});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.err, "svcd.mmap2 is the crash buffer, not a day file")) << r.err;
    EXPECT_TRUE(has(r.out, "pending line")) << r.out;
}

TEST(ToolUsage, AgentSaysWhatItWaitsForAndGivesUp) {
    Outcome r = run({VORN_AGENT_PATH, "-s", root() + "/no.sock", "-t", "1500", "hello"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "waiting for " + root() + "/no.sock")) << r.err;
    EXPECT_TRUE(has(r.err, "timed out connecting")) << r.err;
}

}  // namespace
