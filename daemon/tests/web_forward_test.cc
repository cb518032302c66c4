// The real Wardsvcd's web service against clients that other processes play:
// a client holding unfinished requests, a flood on a few connections, and
// real Chromium pages. Whatever they do, every request answered
// tcs_callback(true) while the agent is connected reaches the agent once, in
// the order its connection sent it, and a page's request gets through.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "daemon/tests/support/wardsvcd_process.h"
#include "ipc/IpcBlock.h"
#include "testing/test_root.h"

using namespace wardtest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kFramePrefix = "svcd-to-daemon$svcd.call.premeeting$";
// What "within a few seconds" means here: well above the agent's pace (two
// blocks every 120 ms) behind the channel's short queues.
constexpr auto kFewSeconds = std::chrono::seconds(5);

// A process that plays a client, forked from the test and killed by its pid
// when the test is done. The child may only make async-signal-safe calls.
class ForkedClient {
public:
    explicit ForkedClient(const std::function<void()>& body) {
        m_pid = ::fork();
        if (m_pid == 0) {
            body();
            ::_exit(0);
        }
    }
    ~ForkedClient() { stop(); }
    bool started() const { return m_pid > 0; }
    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// Async-signal-safe pieces for the forked clients.
int rawTcpConnect(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::size_t appendNumber(char* out, long value) {
    char digits[24];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    return n;
}

std::size_t appendText(char* out, const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
}

// The agent tool as the daemon's agent, reading at its pace; it sends each
// line written to it, and its output is every block it received.
class Agent {
public:
    bool start(const std::string& socket) {
        return m_process.start({VORN_AGENT_PATH, "-s", socket, "-t", "120000"}, {},
                               ChildProcess::kInput | kDaemonStreams);
    }
    bool send(const std::string& text) { return m_process.writeLine(text); }
    // The texts received, without their times.
    std::vector<std::string> texts() const {
        std::vector<std::string> texts;
        for (const std::string& line : m_process.output()) texts.push_back(line.substr(line.find(' ') + 1));
        return texts;
    }
    // The arguments of the web forwards received, in order.
    std::vector<std::string> forwards() const {
        std::vector<std::string> queries;
        for (const std::string& text : texts())
            if (text.rfind(kFramePrefix, 0) == 0) queries.push_back(text.substr(kFramePrefix.size()));
        return queries;
    }
    bool waitFor(const std::string& part, std::chrono::milliseconds bound = kBound) {
        return m_process.waitForOutput(part, 1, bound);
    }

private:
    ChildProcess m_process;
};

class WebForward : public WardsvcdProcessTest {
protected:
    // The daemon with an agent whose connection is the current one.
    void startWithAgent() {
        startWithLogFolder();
        ASSERT_TRUE(m_agent.start(m_socket));
        ASSERT_TRUE(m_agent.send("daemon-to-svcd$user.lang.is.cn"));
        ASSERT_TRUE(waitUntil([&] { return fs::is_symlink(languageLink(true)); }));
    }

    // Pages' requests, each on a connection of its own, all sent at once:
    // each is answered, and reaches the agent, within a few seconds.
    void pagesGetThrough(const std::vector<std::string>& queries) {
        const auto deadline = Clock::now() + kFewSeconds;
        std::vector<int> fds;
        for (const std::string& query : queries) {
            fds.push_back(tcpConnect(m_port));
            ASSERT_GE(fds.back(), 0);
            ASSERT_TRUE(writeAll(fds.back(), httpGet("/6/60000/?" + query)));
        }
        auto left = [&] {
            return std::max(std::chrono::milliseconds(1),
                            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        };
        for (std::size_t i = 0; i < queries.size(); ++i) {
            EXPECT_EQ(readBytes(fds[i], kWebReply.size(), left()), kWebReply) << queries[i];
            ::close(fds[i]);
            EXPECT_TRUE(m_agent.waitFor(kFramePrefix + queries[i], left()))
                << queries[i] << " did not reach the agent within " << kFewSeconds.count() << " s";
        }
    }

    long daemonMemoryKiB() {
        std::ifstream status("/proc/" + std::to_string(m_daemon.pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }

    Agent m_agent;
};

// Another process keeps 40 connections with unfinished requests open,
// reconnecting whenever one is closed: more than the daemon's sessions. A
// page's request is still answered and forwarded within a few seconds.
TEST_F(WebForward, APageGetsThroughWhileAnotherProcessHoldsFortyUnfinishedRequests) {
    startWithAgent();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const unsigned short port = m_port;
    ForkedClient holder([&] {
        constexpr int kHeld = 40;
        static const char* const kUnfinished[] = {"GET /6/6", "GET /6/60000/ HTTP/1.1\r\nHost: 12"};
        pollfd fds[kHeld];
        auto open = [&](int i) {
            fds[i] = {rawTcpConnect(port), POLLOUT, 0};
            return fds[i].fd;
        };
        for (int i = 0; i < kHeld; ++i) open(i);
        bool told = false;
        for (;;) {
            ::poll(fds, kHeld, 100);
            int connected = 0;
            for (int i = 0; i < kHeld; ++i) {
                if (fds[i].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLIN)) {
                    ::close(fds[i].fd);
                    open(i);
                } else if (fds[i].revents & POLLOUT) {
                    const char* request = kUnfinished[i % 2];
                    if (::send(fds[i].fd, request, std::strlen(request), MSG_NOSIGNAL) > 0)
                        fds[i].events = POLLIN | POLLRDHUP;
                }
                connected += fds[i].events != POLLOUT;
            }
            if (!told && connected == kHeld) {
                told = true;
                if (::write(ready[1], "r", 1) != 1) ::_exit(1);
            }
        }
    });
    ASSERT_TRUE(holder.started());
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the holder did not get its 40 connections";
    ::close(ready[0]);

    pagesGetThrough({"cmd=open&id=7"});
    pagesGetThrough({"cmd=open&id=8", "cmd=open&id=9"});
    holder.stop();
    endWithExit();
}

// Six connections flood the service with pipelined requests while the agent
// reads at its pace. The flood is held back rather than answered and dropped:
// what it has been answered stays within the channel's short queues of what
// the agent has received, and every request answered reaches the agent once,
// in its connection's order. Requests from fresh connections and the agent's
// update report get through within a few seconds, and the log keeps to its
// budget, summing up the rest.
TEST_F(WebForward, AFloodOnSixConnectionsDelaysOnlyThem) {
    constexpr int kFlooders = 6;
    constexpr int kBudget = 5;
    const std::string nobody = "http://127.0.0.1:" + std::to_string(freePort());
    writeSettings("envCount=1\ncurrentEnv=demo\nwebLogBudget=" + std::to_string(kBudget) +
                      "\nprimaryDownloadHost=" + nobody + "\nfallbackDownloadHost=\n",
                  "[env0]\ndru_p=demo\na=6\nsite=60000\nskin=default\nct=mac\ncheckUrl=" + nobody +
                      "/check\ndownUrl=" + nobody + "/download\ntmpPath=" + vorn::testing::root() +
                      "/temp/update/\nstorePath=" + vorn::testing::root() + "/store\n");
    startWithAgent();
    const long memoryBefore = daemonMemoryKiB();

    // What the flooders sent and were answered, shared with the test.
    struct Shared {
        std::atomic<long> sent[kFlooders];
        std::atomic<long> answered[kFlooders];
        std::atomic<bool> stop;  // send no more, take the answers
    };
    auto* shared = static_cast<Shared*>(
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    new (shared) Shared{};
    const unsigned short port = m_port;
    const long replySize = static_cast<long>(kWebReply.size());
    const auto floodStart = Clock::now();
    ForkedClient flood([&] {
        // Each connection keeps kAhead requests waiting for their answers:
        // always more than the service lets it have, so that it is held back
        // all the time, and few enough that all it sent is answered soon
        // once it stops.
        constexpr long kAhead = 4;
        pollfd fds[kFlooders];
        long sent[kFlooders] = {}, received[kFlooders] = {};
        for (int k = 0; k < kFlooders; ++k) fds[k] = {rawTcpConnect(port), POLLIN | POLLOUT, 0};
        char buffer[65536];
        for (;;) {
            ::poll(fds, kFlooders, 20);
            for (int k = 0; k < kFlooders; ++k) {
                if (fds[k].revents & POLLIN) {
                    const ssize_t n = ::recv(fds[k].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n <= 0) ::_exit(2);  // the service must not close a flooder
                    received[k] += n;
                    shared->answered[k].store(received[k] / replySize);
                }
                while (!shared->stop.load() && sent[k] - received[k] / replySize < kAhead) {
                    char request[128];
                    std::size_t at = appendText(request, "GET /6/60000/?c=");
                    at += appendNumber(request + at, k);
                    at += appendText(request + at, "&n=");
                    at += appendNumber(request + at, sent[k]);
                    at += appendText(request + at, " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                    if (::send(fds[k].fd, request, at, MSG_NOSIGNAL) != static_cast<ssize_t>(at)) ::_exit(3);
                    shared->sent[k].store(++sent[k]);
                }
                fds[k].events = POLLIN;
            }
        }
    });
    ASSERT_TRUE(flood.started());
    auto answered = [&] {
        long total = 0;
        for (const auto& count : shared->answered) total += count.load();
        return total;
    };
    // The channel's queues are full by then: from now on the flood goes at the agent's pace.
    ASSERT_TRUE(waitUntil([&] { return answered() >= kIpcMaxQueuedBulkBlocks / 2; }));

    // Answered but not yet at the agent: never more than the channel's queues
    // (the bulk lane, the kernel's few blocks) and what is on its way.
    std::atomic<long> mostAhead{0};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            const long ahead = answered() - static_cast<long>(m_agent.forwards().size());
            if (ahead > mostAhead) mostAhead = ahead;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    pagesGetThrough({"cmd=fresh&j=0", "cmd=fresh&j=1", "cmd=fresh&j=2"});
    const auto reportAsked = Clock::now();
    ASSERT_TRUE(m_agent.send("daemon-to-svcd$SessionRouter.checkUpdate$demo$1001$42$--site 1001"));
    EXPECT_TRUE(m_agent.waitFor("svcd-to-daemon$SessionRouter.updateError$", kFewSeconds))
        << "the update report did not reach the agent";
    EXPECT_LT(Clock::now() - reportAsked, kFewSeconds);
    sampling = false;
    sampler.join();
    // The flood stops sending; all it sent is answered, and reaches the agent
    // once and in its connection's order.
    shared->stop = true;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int k = 0; k < kFlooders; ++k)
                if (shared->answered[k].load() < shared->sent[k].load()) return false;
            return true;
        },
        std::chrono::seconds(30)));
    const auto floodSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - floodStart).count() + 1;
    flood.stop();
    EXPECT_LE(mostAhead.load(), 32) << "answered far ahead of what the agent took";
    long total = 3;
    for (int k = 0; k < kFlooders; ++k) total += shared->sent[k].load();
    ASSERT_TRUE(waitUntil([&] { return static_cast<long>(m_agent.forwards().size()) >= total; },
                          std::chrono::seconds(30)));
    std::map<int, std::vector<long>> sequence;
    for (const std::string& query : m_agent.forwards()) {
        if (query.rfind("c=", 0) != 0) continue;
        const std::size_t n = query.find("&n=");
        sequence[std::stoi(query.substr(2, n - 2))].push_back(std::stol(query.substr(n + 3)));
    }
    for (int k = 0; k < kFlooders; ++k) {
        std::vector<long> expected;
        for (long n = 0; n < shared->sent[k].load(); ++n) expected.push_back(n);
        EXPECT_EQ(sequence[k], expected) << "connection " << k << ": each request once, in order";
    }
    EXPECT_LT(daemonMemoryKiB() - memoryBefore, 32 * 1024);
    const long forwarded = static_cast<long>(m_agent.forwards().size());
    EXPECT_EQ(forwarded, total);
    ::munmap(shared, sizeof(Shared));
    endWithExit();

    // Each forward's lines within the budget, the others in the summary lines.
    const auto lines = logLines();
    long logged = countContaining(lines, "call vornRoute,cmd:" + kFramePrefix), summed = 0;
    for (const std::string& line : lines) {
        const auto at = line.find(", not logged: ");
        if (at != std::string::npos) summed += std::stol(line.substr(at + 14));
    }
    EXPECT_GT(summed, 0);
    EXPECT_EQ(logged + summed, forwarded);
    EXPECT_LE(logged, kBudget * floodSeconds);
    EXPECT_EQ(countContaining(lines, "parameter:"), logged);
}

// Two meeting pages in real Chromium each load the service's script 36 times
// in a row, faster than the agent reads: every one is answered, and every
// query reaches the agent once, in each page's order.
TEST_F(WebForward, TwoChromiumPagesLoadTheScript36TimesAndEachQueryReachesTheAgentOnce) {
    vorn::testing::useTestHome();
    startWithAgent();
    const std::vector<std::string> pages = {"page=a", "page=b"};
    std::vector<std::unique_ptr<ChildProcess>> browsers;
    for (const std::string& query : pages) {
        browsers.push_back(std::make_unique<ChildProcess>());
        ASSERT_TRUE(
            browsers.back()->start({VORN_MEETING_PAGE_PATH, "--port", std::to_string(m_port), "--query",
                                    query, "--timeout", "90000", VORN_MEETING_PAGES "/scripts.htm"},
                                   {}, kDaemonStreams));
    }
    for (std::size_t i = 0; i < browsers.size(); ++i) {
        const int status = browsers[i]->waitExit(std::chrono::seconds(120));
        std::string output;
        for (const std::string& line : browsers[i]->output()) output += line + "\n";
        for (const std::string& line : browsers[i]->errors()) output += line + "\n";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_NE(output.find("page: done 36 of 36 answered"), std::string::npos) << output;
    }
    ASSERT_TRUE(waitUntil([&] { return m_agent.forwards().size() >= 72; }, std::chrono::seconds(30)))
        << "the agent has " << m_agent.forwards().size() << " forwards, the last: "
        << (m_agent.forwards().empty() ? std::string("none") : m_agent.forwards().back());
    std::map<std::string, std::vector<std::string>> seen;
    for (const std::string& query : m_agent.forwards()) seen[query.substr(0, 6)].push_back(query);
    for (const std::string& page : pages) {
        std::vector<std::string> expected;
        for (int i = 0; i < 36; ++i) expected.push_back(page + "&i=" + std::to_string(i));
        EXPECT_EQ(seen[page], expected);
    }
    EXPECT_EQ(m_agent.forwards().size(), 72u);
    endWithExit();
}

}  // namespace
