#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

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

// The socket's folder is world-writable: whatever another user puts at the
// path is removed, a tree and a link included, without touching what a link
// inside it points to.
TEST(AsyncServerIpc, FolderTreeOrLinkAtThePathIsRemovedAndOnlyThat) {
    const std::string outside = vorn::testing::writeFile("outside", "keep");
    const std::string tree = socketPath("t");
    vorn::testing::makeDir("t/a/b");
    vorn::testing::writeFile("t/a/file", "x");
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/a/b/link").c_str()), 0);
    ASSERT_EQ(::symlink(vorn::testing::root().c_str(), (tree + "/a/up").c_str()), 0);
    const std::string link = socketPath("l");
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    for (const std::string& path : {tree, link}) {
        SCOPED_TRACE(path);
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
    EXPECT_EQ(vorn::testing::readFile(outside), "keep");
    struct stat info {};
    ASSERT_EQ(::stat(outside.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & 07777, 0777u);
}

// In a folder that every user may write (sticky, as /Users/Shared is), another
// user's process loops planting a link at the path. Each server still gets
// the path at once: the link is replaced in one step, never cleared first.
TEST(AsyncServerIpc, TakesThePathFromALoopThatKeepsPlantingALink) {
    ASSERT_EQ(::chmod(vorn::testing::root().c_str(), 0755), 0);
    const std::string shared = vorn::testing::makeDir("shared");
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string path = shared + "/daemon-and-svcd.sock";
    const std::string target = vorn::testing::writeFile("target", "not the socket");
    const pid_t planter = ::fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
        // Only async-signal-safe calls here; the test kills it.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        for (;;) ::symlink(target.c_str(), path.c_str());
    }
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // A link of the planter's stands at the path, as it would before the daemon starts.
        struct stat info {};
        const auto end = Clock::now() + kBound;
        while (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            ASSERT_LT(Clock::now(), end) << "the planter planted nothing";
            ::unlink(path.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        RecordingCallback events;
        try {
            AsyncServerIpc server(path.c_str(), &events);
            ASSERT_EQ(::lstat(path.c_str(), &info), 0);
            EXPECT_TRUE(S_ISSOCK(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0777u);
            int peer = rawConnect(path);
            EXPECT_TRUE(events.waitFor(Event::Connected, 1));
            ::close(peer);
        } catch (const std::system_error& error) {
            ADD_FAILURE() << "no server on the path: " << error.what() << ": " << error.code().message();
        }
        ::unlink(path.c_str());
    }
    ::kill(planter, SIGKILL);
    ::waitpid(planter, nullptr, 0);
    EXPECT_EQ(vorn::testing::readFile(target), "not the socket");
    // Nothing is left beside the path but what the planter made.
    for (const auto& entry : std::filesystem::directory_iterator(shared))
        EXPECT_EQ(entry.path(), path) << "left behind";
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
    // The kernel's buffer first, so that the queue stays full once it is.
    const auto sendNumber = [&](int i) {
        const std::string message = std::to_string(i);
        server.send(message.data(), static_cast<int>(message.size()));
    };
    const int first = fillServerSocket(path, sendNumber, [&] { return server.queuedBlocks(); });
    for (int i = first; i < kSent; ++i) sendNumber(i);
    EXPECT_TRUE(log.waitForLine("outgoing queue full"));
    server.send("after", 5);  // still full: no further line for this burst

    // What arrives is whole blocks in the order sent, with the dropped ones missing.
    const std::string wire = rawDrainSent(peer, [&] { return server.queuedBlocks(); });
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
    int fullLines = 0;
    for (const std::string& line : log.lines())
        fullLines += line.find("outgoing queue full") != std::string::npos;
    EXPECT_EQ(fullLines, 1);
    ::close(peer);
}

// Bulk blocks (the daemon's web forwards) fill a short queue of their own and
// go out behind normal ones. What does not fit is refused whole, never
// dropped, so that the sender can hold back; once the peer has taken half of
// the queue the channel says so, and the refused blocks are taken.
TEST(AsyncServerIpc, BulkLaneRefusesWhatDoesNotFitWholeAndSaysWhenItHasRoom) {
    const std::string path = socketPath();
    RecordingCallback events;
    AsyncServerIpc server(path.c_str(), &events);
    EXPECT_EQ(server.sendBulk({"early"}), BulkSend::NoPeer);
    int peer = rawConnect(path);  // reads nothing while the server sends
    ASSERT_TRUE(events.waitFor(Event::Connected, 1));
    // All or none: more messages than the lane holds are refused whole,
    // though part of them would fit.
    std::vector<std::string> tooMany;
    for (int i = 0; i <= kIpcMaxQueuedBulkBlocks; ++i) tooMany.push_back("too many " + std::to_string(i));
    EXPECT_EQ(server.sendBulk({tooMany[0], tooMany[1], tooMany[2], tooMany[3], tooMany[4], tooMany[5],
                               tooMany[6], tooMany[7], tooMany[8], tooMany[9], tooMany[10], tooMany[11],
                               tooMany[12], tooMany[13], tooMany[14], tooMany[15], tooMany[16]}),
              BulkSend::Full);
    static_assert(kIpcMaxQueuedBulkBlocks == 16, "the refused call above holds one block more than the lane");
    std::vector<std::string> queued;
    const auto sendNumber = [&](int i) {
        const std::string message = "kernel " + std::to_string(i);
        ASSERT_EQ(server.sendBulk({message}), BulkSend::Queued);
        queued.push_back(message);
    };
    const int inKernel = fillServerSocket(path, sendNumber, [&] { return server.queuedBlocks(); });
    // The agent's reports wait behind no more than the few blocks the kernel holds.
    EXPECT_LE(inKernel, 8);

    // The refusal above may be answered at once: the lane was empty.
    const std::size_t rooms = events.count(Event::BulkRoom);
    // Then one at a time until the lane refuses; one of them may already be
    // on its way to the kernel.
    for (int i = 0;; ++i) {
        const std::string message = "lane " + std::to_string(i);
        const BulkSend sent = server.sendBulk({message});
        if (sent == BulkSend::Full) break;
        ASSERT_EQ(sent, BulkSend::Queued);
        queued.push_back(message);
    }
    const int inLane = static_cast<int>(queued.size()) - inKernel;
    EXPECT_GE(inLane, kIpcMaxQueuedBulkBlocks);
    EXPECT_LE(inLane, kIpcMaxQueuedBulkBlocks + 1);
    for (int i = 0; i < 10; ++i) {
        const std::string message = "report " + std::to_string(i);
        server.send(message.data(), static_cast<int>(message.size()));
    }
    EXPECT_EQ(events.count(Event::BulkRoom), rooms);

    const std::string wire = rawDrainSent(peer, [&] { return server.queuedBlocks(); });
    ASSERT_EQ(wire.size() % kIpcBlockSize, 0u);
    std::vector<std::string> got;
    for (std::size_t at = 0; at < wire.size(); at += kIpcBlockSize)
        got.push_back(text(wire.substr(at, kIpcBlockSize)));
    // The reports overtake every bulk block still queued; every bulk block
    // taken arrives once, in order, and none of the refused ones.
    const auto firstReport = std::find(got.begin(), got.end(), "report 0");
    ASSERT_NE(firstReport, got.end());
    const int before = static_cast<int>(firstReport - got.begin());
    EXPECT_GE(before, inKernel);
    EXPECT_LE(before, inKernel + 1) << "queued bulk blocks went before the reports";
    std::vector<std::string> expected(queued.begin(), queued.begin() + before);
    for (int i = 0; i < 10; ++i) expected.push_back("report " + std::to_string(i));
    expected.insert(expected.end(), queued.begin() + before, queued.end());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(events.waitFor(Event::BulkRoom, rooms + 1));
    ASSERT_EQ(server.sendBulk({"pair a", "pair b"}), BulkSend::Queued);
    EXPECT_EQ(text(rawRead(peer, kIpcBlockSize)), "pair a");
    EXPECT_EQ(text(rawRead(peer, kIpcBlockSize)), "pair b");

    ::close(peer);
    ASSERT_TRUE(events.waitFor(Event::Disconnected, 1));
    EXPECT_EQ(server.sendBulk({"late"}), BulkSend::NoPeer);
}

}  // namespace
