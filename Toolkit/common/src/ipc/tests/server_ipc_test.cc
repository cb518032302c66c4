#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <system_error>

#include "ipc/tests/ipc_test_support.h"
#include "testing/test_root.h"

using namespace ipctest;

namespace {

TEST(AsyncServerIpc, ReplacesAStaleFileAndLeavesASocketWithMode0777) {
    const std::string path = vorn::testing::writeFile("s", "left by an earlier run");
    RecordingCallback events;
    AsyncServerIpc server(path.c_str(), &events);
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0777u);
    int peer = rawConnect(path);
    EXPECT_TRUE(events.waitFor(Event::Connected, 1));
    ::close(peer);
}

TEST(AsyncServerIpc, ConstructionFailureCarriesTheFailedStep) {
    const std::string path = vorn::testing::root() + "/missing/s";
    RecordingCallback events;
    try {
        AsyncServerIpc server(path.c_str(), &events);
        ADD_FAILURE() << "bind in a missing folder succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(std::strncmp(error.what(), "bind", 4), 0) << error.what();
    }
}

TEST(AsyncServerIpc, SendBeforeAnyClientIsDroppedAndLaterBlocksArrive) {
    const std::string path = socketPath();
    RecordingCallback events;
    AsyncServerIpc server(path.c_str(), &events);
    server.send("early", 5);
    int peer = rawConnect(path);
    ASSERT_TRUE(events.waitFor(Event::Connected, 1));
    server.send("late", 4);
    EXPECT_TRUE(rawRead(peer, kIpcBlockSize) == block("late"));
    EXPECT_EQ(rawDrain(peer, std::chrono::milliseconds(200)).size(), 0u);
    ::close(peer);
}

TEST(AsyncServerIpc, SecondClientTakesOverSendingWhileTheFirstIsStillHeard) {
    const std::string path = socketPath();
    RecordingCallback events;
    AsyncServerIpc server(path.c_str(), &events);
    int first = rawConnect(path);
    ASSERT_TRUE(events.waitFor(Event::Connected, 1));
    server.send("to first", 8);
    EXPECT_EQ(text(rawRead(first, kIpcBlockSize)), "to first");

    int second = rawConnect(path);
    ASSERT_TRUE(events.waitFor(Event::Connected, 2));
    server.send("to second", 9);
    EXPECT_EQ(text(rawRead(second, kIpcBlockSize)), "to second");
    EXPECT_EQ(rawDrain(first, std::chrono::milliseconds(200)).size(), 0u);

    rawWrite(first, block("from first"));
    ASSERT_TRUE(events.waitFor(Event::Message, 1));
    EXPECT_EQ(text(events.messages()[0].data), "from first");
    ::close(first);
    ASSERT_TRUE(events.waitFor(Event::Disconnected, 1));

    // The second connection is unaffected by the first one's end.
    rawWrite(second, block("from second"));
    ASSERT_TRUE(events.waitFor(Event::Message, 2));
    EXPECT_EQ(text(events.messages()[1].data), "from second");
    ::close(second);
    ASSERT_TRUE(events.waitFor(Event::Disconnected, 2));

    // A client that comes back is connected again with nothing else to do.
    int third = rawConnect(path);
    ASSERT_TRUE(events.waitFor(Event::Connected, 3));
    ::close(third);
}

TEST(AsyncServerIpc, PeerRefusedByTheCheckIsClosedLoggedAndNeverSeen) {
    LogCapture log;
    const std::string path = socketPath();
    std::atomic<bool> allow{false};
    std::atomic<long> seenUid{-1}, seenPid{-1};
    RecordingCallback events;
    AsyncServerIpc server(path.c_str(), &events, [&](uid_t uid, pid_t pid) {
        seenUid = uid;
        seenPid = pid;
        return allow.load();
    });

    int refused = rawConnect(path);
    rawWrite(refused, block("let me in"));
    EXPECT_TRUE(rawSeesEnd(refused));
    EXPECT_EQ(seenUid, static_cast<long>(::getuid()));
    EXPECT_EQ(seenPid, static_cast<long>(::getpid()));
    EXPECT_TRUE(log.waitForLine("refused peer uid " + std::to_string(::getuid()) + " pid " +
                                std::to_string(::getpid())));
    ::close(refused);

    allow = true;
    int admitted = rawConnect(path);
    ASSERT_TRUE(events.waitFor(Event::Connected, 1));
    allow = false;
    int intruder = rawConnect(path);
    EXPECT_TRUE(rawSeesEnd(intruder));
    ::close(intruder);

    // The refused peer did not take the current connection's place.
    server.send("still yours", 11);
    EXPECT_EQ(text(rawRead(admitted, kIpcBlockSize)), "still yours");
    const std::vector<Event> seen = events.events();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, Event::Connected);
    ::close(admitted);
}

TEST(AsyncServerIpc, OutgoingQueueIsBoundedAndLogsDrops) {
    LogCapture log;
    const std::string path = socketPath();
    RecordingCallback events;
    AsyncServerIpc server(path.c_str(), &events);
    int peer = rawConnect(path);  // reads nothing while the server sends
    ASSERT_TRUE(events.waitFor(Event::Connected, 1));
    constexpr int kSent = 1000;
    for (int i = 0; i < kSent; ++i) {
        const std::string message = std::to_string(i);
        server.send(message.data(), static_cast<int>(message.size()));
    }
    EXPECT_TRUE(log.waitForLine("outgoing queue full"));

    // What arrives is whole blocks in the order sent, with the dropped ones missing.
    const std::string wire = rawDrain(peer, std::chrono::milliseconds(500));
    ASSERT_EQ(wire.size() % kIpcBlockSize, 0u);
    const int arrived = static_cast<int>(wire.size() / kIpcBlockSize);
    EXPECT_GE(arrived, kIpcMaxQueuedBlocks);
    EXPECT_LT(arrived, kSent);
    int last = -1;
    for (int i = 0; i < arrived; ++i) {
        const std::string one = wire.substr(i * kIpcBlockSize, kIpcBlockSize);
        const int number = std::stoi(text(one));
        ASSERT_TRUE(one == block(std::to_string(number))) << "block " << i;
        ASSERT_GT(number, last);
        last = number;
    }
    ::close(peer);
}

}  // namespace
