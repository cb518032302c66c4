// What a hostile or stuck peer can cost a channel: memory for a peer that
// never reads, log lines for a peer that keeps announcing overlong messages,
// and the wait for a process that keeps the folder's lock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessel/Tessel.h"
#include "tessel/TesselFolder.h"
#include "tessel/tests/tessel_test_support.h"

using namespace tessel_test;

namespace {

constexpr unsigned kHelloType = 0x54534C31;  // the wire's hello

std::string header(uint32_t length, uint32_t type) {
    std::string out(8, '\0');
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>(length >> (8 * i));
        out[4 + i] = static_cast<char>(type >> (8 * i));
    }
    return out;
}

std::string hello(const std::string& channel, const std::string& peerId) {
    const std::string payload = channel + '\0' + peerId;
    return header(static_cast<uint32_t>(payload.size()), kHelloType) + payload;
}

// Connects a raw socket to the channel's file once it is there.
int connectRaw(const std::string& name) {
    const std::string path = channelFolder() + "/" + name + ".sock";
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no event tells a socket file appeared
    }
}

bool readExactly(int fd, char* data, size_t size) {
    while (size > 0) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kBound).count())) <= 0) return false;
        const ssize_t got = ::read(fd, data, size);
        if (got <= 0) return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Reads one frame: false at the end of the stream or after kBound.
bool readFrame(int fd, uint32_t* type, std::string* payload) {
    unsigned char bytes[8];
    if (!readExactly(fd, reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
    uint32_t length = 0;
    *type = 0;
    for (int i = 3; i >= 0; --i) {
        length = length << 8 | bytes[i];
        *type = *type << 8 | bytes[4 + i];
    }
    payload->assign(length, '\0');
    return readExactly(fd, &(*payload)[0], length);
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
    return -1;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class TesselBounds : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(setenv("TESSEL_RUNTIME_DIR", channelFolder().c_str(), 1), 0); }
};

// A peer that says hello and never reads: the queue stops at its bound and
// Send says so, memory stays near the bound, and once the peer reads, every
// message Send took arrives whole and in order.
TEST_F(TesselBounds, APeerThatNeverReadsMeetsABoundedQueue) {
    StderrCapture log;
    Recorder recorder;
    Tessel channel("Video", "stall", &recorder);
    const int peer = connectRaw("Video.stall");
    ASSERT_GE(peer, 0);
    const std::string greeting = hello("Video", "stall");
    ASSERT_EQ(::write(peer, greeting.data(), greeting.size()), static_cast<ssize_t>(greeting.size()));
    ASSERT_TRUE(recorder.waitForConnects(1));

    constexpr size_t kSize = 60 * 1024;
    constexpr int kOffered = 4000;  // 234 MiB
    std::string message(kSize, '\0');
    const long before = residentKiB();
    int taken = 0, refusedWhileConnected = 0;
    for (int i = 0; i < kOffered; ++i) {
        std::memcpy(&message[0], &taken, sizeof taken);
        std::memset(&message[sizeof taken], 'a' + taken % 26, 64);
        if (channel.Send(message.data(), static_cast<int>(kSize), 7)) {
            ASSERT_EQ(refusedWhileConnected, 0)
                << "taken again after a refusal, though the peer reads nothing";
            ++taken;
        } else if (channel.isRemoteConnected()) {
            ++refusedWhileConnected;
        }
    }
    const long grown = residentKiB() - before;
    EXPECT_GT(refusedWhileConnected, 0);
    EXPECT_EQ(taken + refusedWhileConnected, kOffered);
    // The queue's bound and what the two socket buffers hold.
    EXPECT_LE(static_cast<double>(taken) * kSize, Tessel::kMaxQueuedLength + 8.0 * 1024 * 1024);
    EXPECT_LT(grown, 96 * 1024) << "KiB more resident after " << kOffered << " sends";
    EXPECT_EQ(countOf(log.text(), "the peer does not read"), 1u);
    std::printf("%d of %d sends of 60 KiB taken, resident +%ld KiB\n", taken, kOffered, grown);

    // The peer reads at last: its hello from the channel, then every message.
    uint32_t type = 0;
    std::string payload;
    ASSERT_TRUE(readFrame(peer, &type, &payload));
    EXPECT_EQ(type, kHelloType);
    for (int i = 0; i < taken; ++i) {
        ASSERT_TRUE(readFrame(peer, &type, &payload)) << i;
        ASSERT_EQ(payload.size(), kSize) << i;
        int index = -1;
        std::memcpy(&index, payload.data(), sizeof index);
        ASSERT_EQ(index, i);
        ASSERT_EQ(payload[sizeof index + 63], static_cast<char>('a' + i % 26)) << i;
    }
    EXPECT_TRUE(log.waitFor(std::to_string(refusedWhileConnected) + " messages were refused while the peer"));
    EXPECT_TRUE(channel.Send("after", 5, 8));
    ASSERT_TRUE(readFrame(peer, &type, &payload));
    EXPECT_EQ(payload, "after");
    ::close(peer);
}

// A peer that reconnects again and again with a header above the maximum: one
// line for the first, one with the count when the series ends; the channel
// serves the next peer.
TEST_F(TesselBounds, AFloodOfOverlongHeadersIsLoggedOnceWithItsCount) {
    StderrCapture log;
    Recorder recorder;
    Tessel channel("IPhone", "flood", &recorder);
    constexpr int kConnections = 40;
    const std::string attack =
        hello("IPhone", "flood") + header(static_cast<uint32_t>(Tessel::kMaxMessageLength) + 1, 5);
    for (int i = 0; i < kConnections; ++i) {
        const int fd = connectRaw("IPhone.flood");
        ASSERT_GE(fd, 0);
        // Half of them without the hello.
        const std::string bytes = i % 2 == 0 ? attack : attack.substr(attack.size() - 8);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        uint32_t type = 0;
        std::string payload;
        while (readFrame(fd, &type, &payload)) {
        }  // the channel's hello, then the end of the stream
        ::close(fd);
    }
    {
        PeerTool tool("IPhone", "flood");
        ASSERT_FALSE(tool.waitForLine("CONNECTED").empty());
        tool.command("SEND 1 fine");
        ASSERT_TRUE(recorder.waitUntil([](const Recorder& r) { return !r.messages.empty(); }));
        EXPECT_EQ(recorder.messages[0].bytes, "fine");
    }
    ASSERT_TRUE(log.waitFor(std::to_string(kConnections) + " connections in all were closed"));
    EXPECT_EQ(countOf(log.text(), "announced a message above"), 1u) << log.text();
    EXPECT_EQ(countOf(log.text(), "connections in all"), 1u) << log.text();
}

// A process that keeps the folder's lock: the channel reports it within its
// bound, its delete returns, and it meets its peer once the lock is free.
TEST_F(TesselBounds, AHeldLockIsReportedAndNeitherTheChannelNorItsDeleteHangs) {
    StderrCapture log;
    ASSERT_NE(TesselUserFolder(), "");
    const std::string lockPath = channelFolder() + "/meeting.lock";
    const int holder = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // its own open file: a lock the channels cannot share

    Recorder recorder;
    auto waiting = std::make_unique<Tessel>("daemon-and-premeeting", "01", &recorder);
    EXPECT_TRUE(log.waitFor("cannot meet at " + channelFolder() +
                            "/daemon-and-premeeting.01.sock: another "
                            "process has held " +
                            lockPath));
    EXPECT_FALSE(waiting->isRemoteConnected());
    auto deleted = std::async(std::launch::async, [&] { waiting.reset(); });
    const bool returned = deleted.wait_for(kBound) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the delete waits for the lock";

    ASSERT_EQ(::flock(holder, LOCK_UN), 0);
    ::close(holder);
    if (!returned) deleted.wait();
    Tessel again("daemon-and-premeeting", "01", &recorder);
    PeerTool tool("daemon-and-premeeting", "01");
    ASSERT_TRUE(recorder.waitForConnects(1));
    EXPECT_EQ(recorder.peerPids[0], tool.pid());
}

}  // namespace
