#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "ipc/tests/ipc_test_support.h"

using namespace ipctest;

namespace {

TEST(AsyncClientIpc, StartedBeforeItsServerConnectsOnceTheServerIsUp) {
    const std::string path = socketPath();
    RecordingCallback clientEvents;
    TesselBase* client = createTessel(path.c_str(), &clientEvents, false);
    // Nobody listens yet: a window in which the retries must stay silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(clientEvents.events().empty());

    RecordingCallback serverEvents;
    TesselBase* server = createTessel(path.c_str(), &serverEvents, true);
    ASSERT_TRUE(clientEvents.waitFor(Event::Connected, 1));
    ASSERT_TRUE(serverEvents.waitFor(Event::Connected, 1));
    client->send("hello", 5);
    ASSERT_TRUE(serverEvents.waitFor(Event::Message, 1));
    EXPECT_EQ(text(serverEvents.messages()[0].data), "hello");

    client->destroy();
    server->destroy();
}

TEST(AsyncClientIpc, ReconnectsAfterTheServerClosesAndComesBack) {
    const std::string path = socketPath();
    int listener = rawListen(path);
    RecordingCallback events;
    TesselBase* client = createTessel(path.c_str(), &events, false);
    int first = rawAccept(listener);
    ASSERT_TRUE(events.waitFor(Event::Connected, 1));

    // The server goes away entirely, then returns on the same path. The
    // listener goes first: a client that saw the connection end while it
    // still listened would connect into its backlog and count one more round.
    ::close(listener);
    ::unlink(path.c_str());
    ::close(first);
    ASSERT_TRUE(events.waitFor(Event::Disconnected, 1));
    client->send("lost", 4);  // not connected: dropped
    listener = rawListen(path);
    int second = rawAccept(listener);
    ASSERT_TRUE(events.waitFor(Event::Connected, 2));

    const std::vector<Event> seen = events.events();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, Event::Connected);
    EXPECT_EQ(seen[1].kind, Event::Disconnected);
    EXPECT_EQ(seen[2].kind, Event::Connected);

    client->send("again", 5);
    EXPECT_EQ(text(rawRead(second, kIpcBlockSize)), "again");
    client->destroy();
    ::close(second);
    ::close(listener);
}

TEST(AsyncClientIpc, StopInsideACallbackEndsTheLoop) {
    const std::string path = socketPath();
    int listener = rawListen(path);
    RecordingCallback events;
    events.onMessage = [](const TesselBase* channel, const std::string&) {
        const_cast<TesselBase*>(channel)->stop();
    };
    TesselBase* client = createTessel(path.c_str(), &events, false);
    int peer = rawAccept(listener);
    rawWrite(peer, block("one") + block("two"));
    ASSERT_TRUE(events.waitFor(Event::Message, 1));
    ::close(peer);  // would be reported if the loop still ran
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(events.count(Event::Message), 1u);
    EXPECT_EQ(events.count(Event::Disconnected), 0u);
    client->destroy();
    ::close(listener);
}

}  // namespace
