// vorn_agent against a server channel of the block channel library.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/Tessel.h"
#include "testing/test_root.h"

extern char** environ;

namespace {

// Records the server's blocks and answers each with "echo:" and its text.
class EchoServer : public IPCCallback {
public:
    void onMessageReceived(const TesselBase* channel, const char* data, int len) override {
        const std::string message(data, strnlen(data, static_cast<std::size_t>(len)));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back(message);
            m_lengths.push_back(len);
        }
        const std::string reply = "echo:" + message;
        const_cast<TesselBase*>(channel)->send(reply.data(), static_cast<int>(reply.size()));
    }
    void onChannelConnected(const TesselBase*) override {}
    void onChannelDisconnected(const TesselBase*) override {}

    std::vector<std::string> received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    std::vector<int> lengths() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lengths;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_received;
    std::vector<int> m_lengths;
};

struct AgentRun {
    int status = -1;
    std::string out;
};

// Runs the agent with `args`, feeding `input` on its standard input.
AgentRun runAgent(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> all{VORN_AGENT_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (!input.empty()) {
        EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    ::close(in[1]);

    AgentRun run;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof(buffer))) > 0)
        run.out.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

TEST(VornAgent, SendsArgumentsAsBlocksAndPrintsTheRepliesWithTheTime) {
    const std::string path = vorn::testing::root() + "/s";
    EchoServer server;
    AsyncServerIpc channel(path.c_str(), &server);

    const AgentRun run = runAgent(
        {"-s", path, "-n", "2", "-t", "20000", "daemon-to-svcd$SessionRouter.checkUpdate$a$b", "exit"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(server.received(),
              (std::vector<std::string>{"daemon-to-svcd$SessionRouter.checkUpdate$a$b", "exit"}));
    EXPECT_EQ(server.lengths(), (std::vector<int>{kIpcBlockSize, kIpcBlockSize}));
    const std::vector<std::string> printed = lines(run.out);
    ASSERT_EQ(printed.size(), 2u) << run.out;
    const std::regex stamped(R"(\d\d:\d\d:\d\d\.\d{3} (.*))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(printed[0], match, stamped)) << printed[0];
    EXPECT_EQ(match[1], "echo:daemon-to-svcd$SessionRouter.checkUpdate$a$b");
    ASSERT_TRUE(std::regex_match(printed[1], match, stamped)) << printed[1];
    EXPECT_EQ(match[1], "echo:exit");
}

TEST(VornAgent, SendsEachInputLineAndExitsOnceWritten) {
    const std::string path = vorn::testing::root() + "/s";
    EchoServer server;
    AsyncServerIpc channel(path.c_str(), &server);

    const AgentRun run = runAgent({"-s", path, "-x", "-t", "20000"}, "first\nsecond\nthird\n");
    EXPECT_EQ(run.status, 0);
    // The blocks were written before the agent ended; the server reads them one per pause.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.received().size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.received(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST(VornAgent, ExitStatusTellsTimeOutsAndBadPaths) {
    const std::string nobody = vorn::testing::root() + "/none";
    EXPECT_EQ(runAgent({"-s", nobody, "-n", "1", "-t", "300", "hello"}).status, 1);
    EXPECT_EQ(runAgent({"-s", nobody + std::string(100, 'x'), "hello"}).status, 2);
    EXPECT_EQ(runAgent({"-n", "many"}).status, 2);

    // Connected, but the awaited reply never comes.
    const std::string path = vorn::testing::root() + "/s";
    EchoServer server;
    AsyncServerIpc channel(path.c_str(), &server);
    EXPECT_EQ(runAgent({"-s", path, "-n", "5", "-t", "500", "one"}).status, 1);
}

}  // namespace
