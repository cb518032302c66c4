// Behaviour shared by both channel ends, each checked against a raw POSIX peer.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "ipc/tests/ipc_test_support.h"

using namespace ipctest;

namespace {

// A channel end connected to a raw peer.
class ChannelEnd : public ::testing::TestWithParam<bool> {
protected:
    // Brings either end to the same state, a channel with one raw peer in m_peer. A server has to
    // be listening before the peer connects; for a client the listener is set up first, so that
    // there is something to connect to. The wait matters most for the server, which has no
    // connection to send on until its accept has run.
    void SetUp() override {
        const std::string path = socketPath();
        if (isServer()) {
            m_channel = createTessel(path.c_str(), &m_callback, true);
            m_peer = rawConnect(path);
        } else {
            m_listener = rawListen(path);
            m_channel = createTessel(path.c_str(), &m_callback, false);
            m_peer = rawAccept(m_listener);
        }
        ASSERT_NE(m_channel, nullptr);
        ASSERT_GE(m_peer, 0);
        ASSERT_TRUE(m_callback.waitFor(Event::Connected, 1));
    }
    // The channel goes first, while m_callback still exists, because its loop thread may be
    // calling it until destroy returns.
    void TearDown() override {
        if (m_channel) m_channel->destroy();
        if (m_peer >= 0) ::close(m_peer);
        if (m_listener >= 0) ::close(m_listener);
    }
    bool isServer() const { return GetParam(); }

    RecordingCallback m_callback;
    // Null again once a test has destroyed the channel itself, so that TearDown does not do it
    // twice.
    TesselBase* m_channel = nullptr;
    int m_peer = -1;
    // Stays -1 for the server end, which does its own listening.
    int m_listener = -1;
};

// Repeats the alphabet, so a shifted or cut block compares unequal: pattern(28) ends in "zab".
std::string pattern(int len) {
    std::string bytes;
    for (int i = 0; i < len; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    return bytes;
}

TEST_P(ChannelEnd, SendPutsOneWholeBlockOnTheWireForEachValidLength) {
    // Both edges of the valid range 1..4096 with a neighbour outside each, and a negative length.
    const int lengths[] = {0, 1, 10, 4095, 4096, 4097, -1};
    std::string expected;
    for (int len : lengths) {
        const std::string message = pattern(len < 0 ? 0 : len);
        m_channel->send(message.data(), len);
        if (len >= 1 && len <= kIpcBlockSize) expected += block(message);
    }
    // A marker after the invalid lengths: had 4097 or -1 sent anything, it would stand before
    // "end". Expected are the blocks for 1, 10, 4095 and 4096 plus this one, 5 * 4096 = 20480
    // bytes.
    m_channel->send("end", 3);
    expected += block("end");

    const std::string wire = rawRead(m_peer, expected.size());
    ASSERT_EQ(wire.size(), expected.size());
    EXPECT_TRUE(wire == expected);
    // The full-size message carries no zero byte at all.
    EXPECT_EQ(wire.substr(3 * kIpcBlockSize, kIpcBlockSize).find('\0'), std::string::npos);
    // Reading stopped at the expected size, so surplus blocks would show up only here.
    EXPECT_EQ(rawDrain(m_peer, std::chrono::milliseconds(200)).size(), 0u);
}

TEST_P(ChannelEnd, BlockWrittenInTwoPiecesArrivesAsOneCall) {
    // The first write carries 1000 of 4096 bytes; the read completes only when the other 3096 have
    // come.
    const std::string first = block("first " + pattern(2000));
    rawWrite(m_peer, first.substr(0, 1000));
    // A gap, so that the receiver's first read can only see the first piece.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    rawWrite(m_peer, first.substr(1000));
    // Shows that the next read starts on a block boundary: leftovers of the first block would
    // shift this text.
    rawWrite(m_peer, block("second"));

    ASSERT_TRUE(m_callback.waitFor(Event::Message, 2));
    const std::vector<Event> messages = m_callback.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].data == first);
    EXPECT_EQ(messages[1].data.size(), static_cast<std::size_t>(kIpcBlockSize));
    EXPECT_EQ(text(messages[1].data), "second");
}

TEST_P(ChannelEnd, BlocksArrivingTogetherAreDeliveredInOrderOnePerPause) {
    std::string burst;
    for (int i = 0; i < 4; ++i) burst += block("b" + std::to_string(i));
    // All four blocks go out in one write, so the spacing measured below comes from the receiver
    // and not from the peer.
    rawWrite(m_peer, burst);

    ASSERT_TRUE(m_callback.waitFor(Event::Message, 4));
    const std::vector<Event> messages = m_callback.messages();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(text(messages[i].data), "b" + std::to_string(i));
    for (int i = 1; i < 4; ++i) {
        // The read timer is armed after the callback returns, so 60 ms is a lower bound for each
        // of the three gaps; no upper bound is checked, since a busy machine may stretch them.
        EXPECT_GE(messages[i].at - messages[i - 1].at, std::chrono::milliseconds(kIpcRearmMilliseconds));
    }
}

TEST_P(ChannelEnd, SendsFromTwoThreadsArriveWholeAndUnmixed) {
    // Two senders make 200 blocks, below the 256 that the normal lane holds. Nothing is dropped,
    // although the peer starts reading only after both threads have ended.
    constexpr int kEach = 100;
    auto sender = [this](char letter) {
        for (int i = 0; i < kEach; ++i) {
            // The number shows the order and the long tail of one letter shows mixing; "A99:" and
            // 4000 letters make 4004 bytes, which still fits one block.
            const std::string message =
                std::string(1, letter) + std::to_string(i) + ":" + std::string(4000, letter);
            m_channel->send(message.data(), static_cast<int>(message.size()));
        }
    };
    std::thread a(sender, 'A');
    std::thread b(sender, 'B');
    a.join();
    b.join();

    const std::string wire = rawRead(m_peer, 2 * kEach * kIpcBlockSize);
    ASSERT_EQ(wire.size(), static_cast<std::size_t>(2 * kEach * kIpcBlockSize));
    // The next number due from each thread. How the two threads interleave is left open, but each
    // one's own blocks must keep their order.
    int next[2] = {0, 0};
    for (int k = 0; k < 2 * kEach; ++k) {
        const std::string message = text(wire.substr(k * kIpcBlockSize, kIpcBlockSize));
        const char letter = message[0];
        ASSERT_TRUE(letter == 'A' || letter == 'B') << "block " << k;
        int& expected = next[letter - 'A'];
        EXPECT_EQ(message,
                  std::string(1, letter) + std::to_string(expected) + ":" + std::string(4000, letter));
        ++expected;
    }
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
}

TEST_P(ChannelEnd, WriteToAPeerThatStoppedReadingRaisesNoSignal) {
    ::shutdown(m_peer, SHUT_RD);  // the channel's writes now fail with EPIPE
    // Set before the peer writes its first block, so the loop thread does not read the function
    // while it is being assigned.
    m_callback.onMessage = [](const TesselBase* channel, const std::string&) {
        const_cast<TesselBase*>(channel)->send("reply", 5);
    };
    rawWrite(m_peer, block("one"));
    ASSERT_TRUE(m_callback.waitFor(Event::Message, 1));
    // The reply's write was queued on the loop thread before this block can be read.
    rawWrite(m_peer, block("two"));
    // Had the failed write raised SIGPIPE, its default action would have ended the test process.
    // The second message also shows that reading goes on after a write error.
    ASSERT_TRUE(m_callback.waitFor(Event::Message, 2));
}

TEST_P(ChannelEnd, DestroyWhilePeerSendsEndsCleanlyWithNoLaterCallback) {
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        const std::string bytes = block("flood");
        while (writing) {
            // Once the channel is gone this send fails; the flag turns that into an error return
            // instead of a SIGPIPE in the test itself.
            if (::send(m_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) <= 0) break;
        }
    });
    // Two messages prove that the read loop is running when destroy is called.
    ASSERT_TRUE(m_callback.waitFor(Event::Message, 2));
    m_channel->destroy();
    m_channel = nullptr;
    // destroy has waited for the loop thread, so this count is final, and any growth later means a
    // callback ran after it.
    const std::size_t seen = m_callback.events().size();
    ::shutdown(m_peer, SHUT_RDWR);
    // The shutdown above comes before the join because it also wakes a writer that is blocked in
    // send on a full socket.
    writing = false;
    writer.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_callback.events().size(), seen);
}

// Runs each TEST_P above twice, with true for the server end and false for the client end.
INSTANTIATE_TEST_SUITE_P(Ends, ChannelEnd, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Server" : "Client";
                         });

TEST(CreateTessel, NullPathOrCallbackGivesNull) {
    RecordingCallback callback;
    const std::string path = socketPath();
    for (bool isServer : {true, false}) {
        // The null check precedes both constructors, so there is no channel to destroy here.
        EXPECT_EQ(createTessel(nullptr, &callback, isServer), nullptr);
        EXPECT_EQ(createTessel(path.c_str(), nullptr, isServer), nullptr);
    }
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "no socket may have been made";
}

TEST(CreateTessel, PathLimitIs103Bytes) {
    for (bool isServer : {true, false}) {
        SCOPED_TRACE(isServer ? "server" : "client");
        RecordingCallback callback;
        // The longest path allowed; the 104 bytes below are one too many, although Linux itself
        // would take up to 107.
        const std::string fits = pathOfLength(103);
        TesselBase* channel = createTessel(fits.c_str(), &callback, isServer);
        ASSERT_NE(channel, nullptr);
        EXPECT_STREQ(channel->name(), fits.c_str());
        channel->destroy();

        const std::string tooLong = pathOfLength(104);
        try {
            createTessel(tooLong.c_str(), &callback, isServer);
            ADD_FAILURE() << "a 104-byte path was accepted";
        } catch (const std::system_error& error) {
            // The comparison goes through std::error_condition, so it tests the meaning of the
            // code and not its text.
            EXPECT_EQ(error.code(), std::errc::filename_too_long);
        }
    }
}

TEST(CreateTessel, ClientAndServerExchangeBlocksAndEcho) {
    const std::string path = socketPath();
    RecordingCallback serverEvents;
    serverEvents.onMessage = [](const TesselBase* channel, const std::string& data) {
        const std::string reply = "echo:" + text(data);
        // The callback receives a const channel while send is not const, hence the cast. Sending
        // from within onMessageReceived is allowed, since it only queues the block.
        const_cast<TesselBase*>(channel)->send(reply.data(), static_cast<int>(reply.size()));
    };
    RecordingCallback clientEvents;
    TesselBase* server = createTessel(path.c_str(), &serverEvents, true);
    TesselBase* client = createTessel(path.c_str(), &clientEvents, false);
    ASSERT_TRUE(clientEvents.waitFor(Event::Connected, 1));
    // Both sides are awaited, because a client can be connected while its connection still waits
    // in the server's backlog.
    ASSERT_TRUE(serverEvents.waitFor(Event::Connected, 1));

    client->send("ping", 4);
    ASSERT_TRUE(clientEvents.waitFor(Event::Message, 1));
    // The server cuts the 4096-byte block back to "ping" before it answers; without that, the
    // padding would become part of the reply.
    EXPECT_EQ(text(clientEvents.messages()[0].data), "echo:ping");
    EXPECT_EQ(clientEvents.messages()[0].channel, client);
    EXPECT_EQ(serverEvents.messages()[0].channel, server);

    // The client goes first, so that the server is still running to read the end of the connection
    // and report it.
    client->destroy();
    EXPECT_TRUE(serverEvents.waitFor(Event::Disconnected, 1));
    server->destroy();
}

}  // namespace
