#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "daemon/tests/support/wardsvcd_test_support.h"
#include "daemon/web_service/WebService.h"

using namespace wardtest;

namespace {

// The service on a port of its own, with a handler on "/6/60000/" that
// records its arguments and answers "tcs_callback(true)".
class WebServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        yb::WebService& service = yb::WebService::Instance();
        service.RegisterHandler("/6/60000/", [this](const std::string& query, const std::string& body) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_calls.emplace_back(query, body);
            }
            yb::WebService::Instance().SendReplyTrunkedMode("/6/60000/", "tcs_callback(true)");
            return true;
        });
        service.Start("0");
        ASSERT_TRUE(m_log.waitFor("WebService::Start  Succ"));
        m_port = service.BoundPort();
        ASSERT_NE(m_port, 0);
    }
    void TearDown() override { yb::WebService::Instance().Stop(); }

    std::vector<std::pair<std::string, std::string>> calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    LogLines m_log;
    unsigned short m_port = 0;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_calls;
};

TEST_F(WebServiceTest, AnswersExactPathWithChunkedReplyAndRawQuery) {
    int fd = tcpConnect(m_port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, httpGet("/6/60000/?cmd=open&id=7")));
    EXPECT_EQ(readBytes(fd, kWebReply.size()), kWebReply);
    // The connection stays open for a further request, whose query is passed
    // undecoded, and whose body reaches the handler.
    ASSERT_TRUE(writeAll(fd, "POST /6/60000/?a$b%20c HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody"));
    EXPECT_EQ(readBytes(fd, kWebReply.size()), kWebReply);
    ::close(fd);

    auto seen = calls();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("cmd=open&id=7"), std::string()));
    EXPECT_EQ(seen[1], std::make_pair(std::string("a$b%20c"), std::string("body")));
}

TEST_F(WebServiceTest, OtherPathsGetNoReply) {
    // Requests on one connection are answered in order, so had any of the
    // unregistered paths been answered, its reply would come first.
    int fd = tcpConnect(m_port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, httpGet("/6/60000") + httpGet("/") + httpGet("/6/60000/x") +
                                 httpGet("/6/60001/") + httpGet("/6/60000/")));
    EXPECT_EQ(readBytes(fd, kWebReply.size() + 1, std::chrono::milliseconds(1500)), kWebReply);
    ::close(fd);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].first, "");
}

TEST_F(WebServiceTest, MalformedOrOversizedRequestClosesOnlyItsConnection) {
    const std::vector<std::string> bad = {
        "NOT HTTP AT ALL\r\n\r\n",
        "GET /6/60000/ HTTP/1.1\r\nX-Big: " + std::string(yb::WebService::kHeaderLimit, 'a') + "\r\n\r\n",
        "POST /6/60000/ HTTP/1.1\r\nContent-Length: " + std::to_string(yb::WebService::kBodyLimit + 1) +
            "\r\n\r\n",
    };
    for (const auto& request : bad) {
        int fd = tcpConnect(m_port);
        ASSERT_GE(fd, 0);
        writeAll(fd, request);
        EXPECT_TRUE(seesEnd(fd)) << request.substr(0, 40);
        ::close(fd);
    }
    int fd = tcpConnect(m_port);
    ASSERT_TRUE(writeAll(fd, httpGet("/6/60000/")));
    EXPECT_EQ(readBytes(fd, kWebReply.size()), kWebReply);
    ::close(fd);
    EXPECT_EQ(calls().size(), 1u);
}

// A client that sends its requests and then shuts its sending side still
// gets every answer, and the service ends the connection then, not only
// after the idle time.
TEST_F(WebServiceTest, ClientThatShutsItsSendingSideIsAnsweredThenClosed) {
    int fd = tcpConnect(m_port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, httpGet("/6/60000/?one") + httpGet("/6/60000/?two")));
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
    EXPECT_EQ(readBytes(fd, 2 * kWebReply.size()), kWebReply + kWebReply);
    EXPECT_TRUE(seesEnd(fd, std::chrono::seconds(5)));
    ::close(fd);
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(WebServiceTest, RegisterTwiceKeepsTheFirstHandler) {
    EXPECT_FALSE(
        yb::WebService::Instance().RegisterHandler("/6/60000/", [](const std::string&, const std::string&) {
            yb::WebService::Instance().SendReplyTrunkedMode("/6/60000/", "second");
            return true;
        }));
    EXPECT_TRUE(yb::WebService::Instance().RegisterHandler(
        "/6/60001/", [](const std::string&, const std::string&) { return true; }));
    int fd = tcpConnect(m_port);
    ASSERT_TRUE(writeAll(fd, httpGet("/6/60000/")));
    EXPECT_EQ(readBytes(fd, kWebReply.size()), kWebReply);
    ::close(fd);
}

TEST_F(WebServiceTest, ReplyWithoutPendingRequestIsDroppedAndRepliesGoOldestFirst) {
    yb::WebService& service = yb::WebService::Instance();
    // A handler that leaves its request pending; the test answers from its own thread.
    service.RegisterHandler("/later/", [](const std::string&, const std::string&) { return true; });
    service.SendReplyTrunkedMode("/later/", "nobody waits");

    // A request on "/6/60000/" behind each pending one tells when that one
    // has been read, so the order of the two pending requests is known.
    int first = tcpConnect(m_port);
    int second = tcpConnect(m_port);
    ASSERT_TRUE(writeAll(first, httpGet("/later/") + httpGet("/6/60000/")));
    ASSERT_TRUE(waitUntil([&] { return calls().size() == 1; }));
    ASSERT_TRUE(writeAll(second, httpGet("/later/") + httpGet("/6/60000/")));
    ASSERT_TRUE(waitUntil([&] { return calls().size() == 2; }));

    service.SendReplyTrunkedMode("/later/", "one");
    service.SendReplyTrunkedMode("/later/", "two");
    const std::string one = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\none\r\n0\r\n\r\n";
    const std::string two = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\ntwo\r\n0\r\n\r\n";
    EXPECT_EQ(readBytes(first, kWebReply.size() + one.size()), kWebReply + one);
    EXPECT_EQ(readBytes(second, kWebReply.size() + two.size()), kWebReply + two);
    ::close(first);
    ::close(second);
}

TEST_F(WebServiceTest, IdleConnectionIsClosedButPendingOneIsKept) {
    yb::WebService::Instance().RegisterHandler("/later/",
                                               [](const std::string&, const std::string&) { return true; });
    int idle = tcpConnect(m_port);
    int pending = tcpConnect(m_port);
    ASSERT_TRUE(writeAll(pending, httpGet("/later/") + httpGet("/6/60000/")));
    ASSERT_TRUE(waitUntil([&] { return calls().size() == 1; }));
    const auto bound = std::chrono::seconds(yb::WebService::kIdleSeconds + 15);
    EXPECT_TRUE(seesEnd(idle, bound));
    // The pending connection outlived the idle one and still gets its reply.
    yb::WebService::Instance().SendReplyTrunkedMode("/later/", "late");
    std::string late = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nlate\r\n0\r\n\r\n";
    EXPECT_EQ(readBytes(pending, kWebReply.size() + late.size()), kWebReply + late);
    ::close(idle);
    ::close(pending);
}

// A request that its handler cannot take yet waits unanswered, and its
// connection is not read meanwhile; offered again, the waiting connections
// take turns, one request each, so that pipelined requests on one connection
// do not go before the others'.
TEST_F(WebServiceTest, HeldRequestsWaitUnreadAndTakeTurnsWhenOfferedAgain) {
    yb::WebService& service = yb::WebService::Instance();
    std::mutex mutex;
    int room = 0;
    std::vector<std::string> offered, taken;
    service.RegisterHandler("/gate/", [&](const std::string& query, const std::string&) {
        std::lock_guard<std::mutex> lock(mutex);
        offered.push_back(query);
        if (room == 0) return false;
        --room;
        taken.push_back(query);
        yb::WebService::Instance().SendReplyTrunkedMode("/gate/", "tcs_callback(true)");
        return true;
    });
    auto offers = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return offered;
    };
    const std::vector<std::vector<std::string>> sent = {{"a1", "a2", "a3"}, {"b1", "b2"}, {"c1"}};
    std::vector<int> clients;
    for (const auto& queries : sent) {
        clients.push_back(tcpConnect(m_port));
        std::string requests;
        for (const std::string& query : queries) requests += httpGet("/gate/?" + query);
        ASSERT_TRUE(writeAll(clients.back(), requests));
        ASSERT_TRUE(waitUntil([&] { return service.HeldRequests() == static_cast<int>(clients.size()); }));
    }
    // Only the first was offered: the others wait their turn behind it
    // whatever room there is, and no connection was read past its first.
    EXPECT_EQ(offers(), (std::vector<std::string>{"a1"}));
    EXPECT_EQ(readBytes(clients[0], 1, std::chrono::milliseconds(300)), "");

    // Room for one: the first in line goes; the next retry finds none.
    {
        std::lock_guard<std::mutex> lock(mutex);
        room = 1;
    }
    service.RetryHeldRequests();
    EXPECT_EQ(readBytes(clients[0], kWebReply.size()), kWebReply);
    ASSERT_TRUE(waitUntil([&] { return offers().size() == 3; }));
    EXPECT_EQ(offers(), (std::vector<std::string>{"a1", "a1", "b1"}));
    EXPECT_EQ(service.HeldRequests(), 3);
    {
        std::lock_guard<std::mutex> lock(mutex);
        room = 100;
    }
    service.RetryHeldRequests();
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const std::size_t replies = sent[i].size() - (i == 0 ? 1 : 0);
        EXPECT_EQ(readBytes(clients[i], replies * kWebReply.size()), [&] {
            std::string all;
            for (std::size_t n = 0; n < replies; ++n) all += kWebReply;
            return all;
        }()) << i;
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(taken, (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "a3"}));
    for (int fd : clients) ::close(fd);
}

// At the session limit a new client takes the place of the session that has
// gone longest without completing a request, so that connections that send
// nothing useful lock nobody out; one that waits for the service (here a
// reply still to come) keeps its place while another can go, and one that
// has just completed a request keeps it for a grace.
TEST_F(WebServiceTest, AtTheLimitTheLongestWithoutARequestMakesRoom) {
    yb::WebService& service = yb::WebService::Instance();
    std::atomic<bool> laterSeen{false};
    service.RegisterHandler("/later/", [&](const std::string&, const std::string&) {
        laterSeen = true;
        return true;
    });
    service.Stop();
    service.SetSessionLimit(3);
    service.Start(std::to_string(m_port));
    ASSERT_TRUE(m_log.waitFor("WebService::Start  Succ", 2));
    const int unfinished = tcpConnect(m_port);
    ASSERT_TRUE(writeAll(unfinished, "GET /6/6"));
    const int waiting = tcpConnect(m_port);
    ASSERT_TRUE(writeAll(waiting, httpGet("/later/")));
    ASSERT_TRUE(waitUntil([&] { return laterSeen.load(); }));
    const int served = tcpConnect(m_port);
    ASSERT_TRUE(writeAll(served, httpGet("/6/60000/")));
    EXPECT_EQ(readBytes(served, kWebReply.size()), kWebReply);

    // The first newcomer takes the unfinished request's place at once; the
    // next the served one's once its grace is over: it completed a request
    // after the one still waiting for its reply, but waits for nothing.
    std::vector<int> newcomers;
    for (int expected : {unfinished, served}) {
        newcomers.push_back(tcpConnect(m_port));
        ASSERT_TRUE(writeAll(newcomers.back(), httpGet("/6/60000/")));
        EXPECT_EQ(readBytes(newcomers.back(), kWebReply.size()), kWebReply);
        EXPECT_TRUE(seesEnd(expected)) << "the session that made room";
    }
    yb::WebService::Instance().SendReplyTrunkedMode("/later/", "late");
    const std::string late = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nlate\r\n0\r\n\r\n";
    EXPECT_EQ(readBytes(waiting, late.size()), late);
    for (int fd : {unfinished, waiting, served, newcomers[0], newcomers[1]}) ::close(fd);
    service.SetSessionLimit(yb::WebService::kDefaultSessionLimit);
}

// A client that pipelines requests and never reads its replies is no longer
// read once a few replies wait, so it cannot make the service queue replies
// without bound, and its session is closed once they have not moved for the
// idle time.
TEST_F(WebServiceTest, ClientThatNeverReadsIsNoLongerReadAndThenClosed) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::string chunk;
    while (chunk.size() < 64 * 1024) chunk += httpGet("/6/60000/");
    // Send until the service stops taking requests (nothing moves for 2 s),
    // or 64 MiB went through, which an unbounded reply queue would allow.
    std::size_t sent = 0;
    const std::size_t kMost = 64u << 20;
    while (sent < kMost) {
        pollfd out{fd, POLLOUT, 0};
        if (::poll(&out, 1, 2000) != 1) break;
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
    }
    EXPECT_LT(sent, kMost);
    const std::size_t handled = calls().size();
    EXPECT_LT(handled, sent / httpGet("/6/60000/").size());
    // The session ends by itself, seen without reading (reading would let the
    // service go on); until then nothing more was handled.
    pollfd end{fd, POLLRDHUP, 0};
    const int bound = (yb::WebService::kIdleSeconds + 15) * 1000;
    ASSERT_EQ(::poll(&end, 1, bound), 1);
    EXPECT_NE(end.revents & (POLLRDHUP | POLLHUP | POLLERR), 0);
    EXPECT_EQ(calls().size(), handled);
    ::close(fd);
}

TEST_F(WebServiceTest, ListensOnLoopbackOnly) {
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    sockaddr_in other{};
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        auto* address = reinterpret_cast<sockaddr_in*>(it->ifa_addr);
        if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
        other = *address;
        break;
    }
    freeifaddrs(list);
    if (other.sin_family != AF_INET) GTEST_SKIP() << "no non-loopback IPv4 address";
    other.sin_port = htons(m_port);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
    ::close(fd);
}

TEST_F(WebServiceTest, StopClosesThePortAndStartBindsAgain) {
    yb::WebService& service = yb::WebService::Instance();
    service.Stop();
    ASSERT_TRUE(waitUntil([&] { return service.BoundPort() == 0; }));
    EXPECT_TRUE(waitUntil([&] {
        int fd = tcpConnect(m_port);
        if (fd >= 0) ::close(fd);
        return fd < 0;
    }));
    service.Start(std::to_string(m_port));
    ASSERT_TRUE(m_log.waitFor("WebService::Start  Succ", 2));
    int fd = tcpConnect(m_port);
    ASSERT_TRUE(writeAll(fd, httpGet("/6/60000/")));
    EXPECT_EQ(readBytes(fd, kWebReply.size()), kWebReply);
    ::close(fd);
}

}  // namespace

TEST(WebServiceBind, PortHeldElsewhereGivesThreeAttemptsAndAFinalLine) {
    LogLines log;
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);

    const auto start = std::chrono::steady_clock::now();
    yb::WebService::Instance().Start(std::to_string(ntohs(address.sin_port)));
    ASSERT_TRUE(log.waitFor("WebService::Start  bind port failed", 4));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
    EXPECT_EQ(log.count("WebService::Start  Succ"), 0);
    yb::WebService::Instance().Stop();
    ::close(holder);
}

TEST(WebServiceStart, ThreadThatCannotStartThrowsItsSystemError) {
    // In a child that may start no thread: no process of its user is allowed beyond those it has.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(11);
        try {
            yb::WebService::Instance().Start("0");
        } catch (const std::system_error& error) {
            ::_exit(std::strncmp(error.what(), "thread constructor failed", 25) == 0 ? 0 : 12);
        }
        ::_exit(13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// However high the session limit is set, the service leaves kDescriptorReserve
// descriptors free for the rest of the daemon (its socket, the update engine).
TEST(WebServiceLimit, DescriptorsAreKeptInReserveAboveAnyLimit) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit files{100, 100};
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(10);
        yb::WebService& service = yb::WebService::Instance();
        service.SetSessionLimit(1000);
        service.Start("0");
        for (int i = 0; i < 500 && service.BoundPort() == 0; ++i) ::usleep(10000);
        const unsigned short port = service.BoundPort();
        if (::write(ready[1], &port, sizeof port) != sizeof port) ::_exit(11);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    unsigned short port = 0;
    ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(ready[0]);
    ASSERT_NE(port, 0);
    auto descriptors = [&] {
        int n = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd")) {
            (void)entry;
            ++n;
        }
        return n;
    };
    const int before = descriptors();
    std::vector<int> clients;
    for (int i = 0; i < 120; ++i) clients.push_back(tcpConnect(port));
    // The service takes what its limit allows, then no more.
    EXPECT_TRUE(
        waitUntil([&] { return descriptors() >= before + 100 - yb::WebService::kDescriptorReserve; }));
    EXPECT_LE(descriptors(), before + 100 - yb::WebService::kDescriptorReserve);
    for (int fd : clients)
        if (fd >= 0) ::close(fd);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}
