// The engine layer against peers that misbehave: an engine that sends
// messages of the wrong shape on its DevTools pipe, and a peer that stops
// reading what the layer writes.

#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "devtools/connection.h"
#include "devtools/session.h"
#include "link.h"
#include "main_loop.h"
#include "page_call.h"
#include "testing/run_loop.h"

namespace {

bool RunUntil(const std::function<bool()>& done, double seconds = 20) {
    return vorn::testing::runLoopUntil(done, seconds);
}

void WriteMessage(int fd, const std::string& json) {
    std::string framed = json;
    framed.push_back('\0');
    ASSERT_EQ(::write(fd, framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
}

std::string ReadCommand(int fd) {
    std::string text;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\0') text += c;
    return text;
}

// Messages whose values have types the protocol does not give them: each is
// dropped, and the connection goes on routing replies and events.
// The two pipes of a connection to a fake engine: the test plays the engine
// on toEngine[0] (commands in) and fromEngine[1] (messages out).
class DevToolsPipe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(toEngine), 0);
        ASSERT_EQ(pipe(fromEngine), 0);
    }
    // The connection's ends are its own; these are the engine's.
    void TearDown() override {
        ::close(toEngine[0]);
        ::close(fromEngine[1]);
    }
    int toEngine[2] = {-1, -1}, fromEngine[2] = {-1, -1};
};

TEST_F(DevToolsPipe, MessagesOfTheWrongShapeAreDroppedAndTheConnectionGoesOn) {
    std::vector<std::string> seen;
    {
        devtools::Connection connection(toEngine[1], fromEngine[0], engine::PostToMain);
        connection.Start([] {});
        devtools::Session page(connection, "S1");
        devtools::SessionEvents events;
        events.bindingCalled = [&](const std::string& name, const std::string& payload, int context) {
            seen.push_back("binding " + name + " " + payload + " " + std::to_string(context));
        };
        events.contextCreated = [&](const devtools::ContextInfo& c) {
            seen.push_back("context " + std::to_string(c.id) + " " + c.frameId);
        };
        events.frameNavigated = [&](const devtools::FrameInfo& f) { seen.push_back("navigated " + f.url); };
        events.requestPaused = [&](const devtools::PausedRequest& r) { seen.push_back("paused " + r.url); };
        page.Listen(events);
        devtools::Session browser(connection, "");
        browser.Listen(events);
        bool replied = false;
        std::string product;
        browser.GetVersion([&](bool ok, const std::string& p) {
            replied = true;
            product = ok ? p : "error";
        });
        Json::Value command;
        ASSERT_TRUE(engine::FromJson(ReadCommand(toEngine[0]), command));
        const std::string id = std::to_string(command["id"].asInt());
        const std::vector<std::string> bad = {
            "{\"id\":\"x\"}",
            "{\"id\":1.5,\"result\":{}}",
            "{\"id\":" + id + ",\"error\":0}",
            "{\"method\":[]}",
            "{\"method\":\"Runtime.bindingCalled\",\"params\":[],\"sessionId\":\"S1\"}",
            "{\"method\":\"Runtime.bindingCalled\",\"params\":{\"name\":1,\"payload\":\"p\","
            "\"executionContextId\":1},\"sessionId\":\"S1\"}",
            "{\"method\":\"Runtime.bindingCalled\",\"params\":{\"name\":\"b\",\"payload\":{},"
            "\"executionContextId\":\"1\"},\"sessionId\":\"S1\"}",
            "{\"method\":\"Runtime.executionContextCreated\",\"params\":{\"context\":[]},\"sessionId\":"
            "\"S1\"}",
            "{\"method\":\"Runtime.executionContextCreated\",\"params\":{\"context\":{\"id\":2,\"auxData\":"
            "{\"frameId\":7}}},\"sessionId\":\"S1\"}",
            "{\"method\":\"Page.frameNavigated\",\"params\":{\"frame\":{\"id\":\"F\",\"url\":[]}},"
            "\"sessionId\":\"S1\"}",
            "{\"method\":\"Fetch.requestPaused\",\"params\":{\"requestId\":\"r\",\"request\":{\"url\":\"u\","
            "\"headers\":{\"a\":1}}}}",
            "{\"method\":\"Target.attachedToTarget\",\"params\":{\"targetInfo\":\"t\",\"sessionId\":\"S2\"}}",
            "{\"method\":\"E.x\",\"params\":{},\"sessionId\":5}",
            "[1,2,3]",
        };
        // The error reply above is the one the command waits for: it fails
        // the command, however malformed its error is.
        for (const std::string& m : bad) WriteMessage(fromEngine[1], m);
        WriteMessage(fromEngine[1],
                     "{\"method\":\"Runtime.bindingCalled\",\"params\":{\"name\":\"b\",\"payload\":\"ok\","
                     "\"executionContextId\":3},\"sessionId\":\"S1\"}");
        WriteMessage(fromEngine[1],
                     "{\"method\":\"Runtime.executionContextCreated\",\"params\":{\"context\":{\"id\":4,"
                     "\"origin\":\"https://a.invalid\",\"auxData\":{\"frameId\":\"F\",\"isDefault\":true}}},"
                     "\"sessionId\":\"S1\"}");
        ASSERT_TRUE(RunUntil([&] { return replied && seen.size() == 2; }));
        EXPECT_EQ(product, "error");
        EXPECT_EQ(seen, (std::vector<std::string>{"binding b ok 3", "context 4 F"}));
        EXPECT_TRUE(connection.IsOpen());
    }
}

// The engine numbers contexts per process: after a navigation into another
// process a new document's context may take an old one's number. The session
// passes on the engine's unique names and aims an evaluation by that name,
// so the browser process can tell the two apart.
TEST_F(DevToolsPipe, ContextsAreNamedAndAimedAtByTheirUniqueIds) {
    std::vector<std::string> seen;
    {
        devtools::Connection connection(toEngine[1], fromEngine[0], engine::PostToMain);
        connection.Start([] {});
        devtools::Session page(connection, "S1");
        devtools::SessionEvents events;
        events.contextCreated = [&](const devtools::ContextInfo& c) {
            seen.push_back("created " + std::to_string(c.id) + " " + c.uniqueId);
        };
        events.contextDestroyed = [&](int id, const std::string& uniqueId) {
            seen.push_back("destroyed " + std::to_string(id) + " " + uniqueId);
        };
        page.Listen(events);
        for (const char* unique : {"old.1", "new.1"})
            WriteMessage(
                fromEngine[1],
                std::string("{\"method\":\"Runtime.executionContextCreated\",\"params\":{\"context\":"
                            "{\"id\":1,\"uniqueId\":\"") +
                    unique +
                    "\",\"auxData\":{\"frameId\":\"F\",\"isDefault\":true}}},"
                    "\"sessionId\":\"S1\"}");
        WriteMessage(fromEngine[1],
                     "{\"method\":\"Runtime.executionContextDestroyed\",\"params\":{\"executionContextId\":1,"
                     "\"executionContextUniqueId\":\"old.1\"},\"sessionId\":\"S1\"}");
        ASSERT_TRUE(RunUntil([&] { return seen.size() == 3; }));
        EXPECT_EQ(seen,
                  (std::vector<std::string>{"created 1 old.1", "created 1 new.1", "destroyed 1 old.1"}));

        page.Evaluate("1", 1, "new.1", false);
        Json::Value command;
        ASSERT_TRUE(engine::FromJson(ReadCommand(toEngine[0]), command));
        EXPECT_EQ(command["method"].asString(), "Runtime.evaluate");
        EXPECT_EQ(command["params"]["uniqueContextId"].asString(), "new.1");
        EXPECT_FALSE(command["params"].isMember("contextId"));
    }
}

// A peer that stops reading: sends never wait for it, and once more than
// the channel's bound waits the link counts as closed.
TEST(RendererLink, APeerThatStopsReadingIsAClosedPeerAndNoSendWaits) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    bool closed = false;
    engine::Link link(sv[0]);
    link.Start([](const Json::Value&) {}, [&] { closed = true; });
    Json::Value big;
    big["t"] = "message";
    big["text"] = std::string(1 << 20, 'x');
    auto start = std::chrono::steady_clock::now();
    int sent = 0;
    while (link.Send(big) && sent < 200) ++sent;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);  // no send waited for the peer
    EXPECT_GE(sent, 60);       // what the bound lets wait was taken
    EXPECT_LT(sent, 200);      // and then nothing more
    ASSERT_TRUE(RunUntil([&] { return closed; }));
    EXPECT_FALSE(link.Send(big));
    ::close(sv[1]);
}

// A peer that sends a frame longer than any message is closed at once,
// without the layer holding its bytes.
TEST(RendererLink, AFrameLongerThanAnyMessageClosesThePeer) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    bool closed = false;
    int messages = 0;
    engine::Link link(sv[0]);
    link.Start([&](const Json::Value&) { ++messages; }, [&] { closed = true; });
    std::string frame = std::string("\x02\x00\x00\x00{}", 6);
    frame += std::string("\xff\xff\xff\x7f", 4);
    ASSERT_EQ(::write(sv[1], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    ASSERT_TRUE(RunUntil([&] { return closed; }));
    EXPECT_EQ(messages, 1);
    ::close(sv[1]);
}

// What page script that reaches a router's binding itself may send: only
// the two forms the page functions write are calls.
TEST(PageCalls, OnlyTheTwoFormsThePageFunctionsWriteAreCalls) {
    struct {
        const char* payload;
        bool cancel;
        int slot;
        bool persistent;
        const char* request;
    } calls[] = {
        {"Q1:0:", false, 1, false, ""},
        {"Q42:1:{\"a\":\"b:c\"}", false, 42, true, "{\"a\":\"b:c\"}"},
        {"C7", true, 7, false, ""},
        {"Q999999999:0:x", false, 999999999, false, "x"},
    };
    for (auto& c : calls) {
        engine::PageCall call;
        ASSERT_TRUE(engine::ParsePageCall(c.payload, call)) << c.payload;
        EXPECT_EQ(call.cancel, c.cancel) << c.payload;
        EXPECT_EQ(call.slot, c.slot) << c.payload;
        EXPECT_EQ(call.persistent, c.persistent) << c.payload;
        EXPECT_EQ(call.request, c.request) << c.payload;
    }
    for (const char* payload : {"", "Q", "C", "Q:0:x", "Q0:0:x", "Q01:0:x", "Q1:2:x", "Q1:0", "Q1:0x",
                                "Qx:0:x", "Q-1:0:x", "Q1000000000:0:x", "C7:", "Cx", "Z1", "q1:0:x"}) {
        engine::PageCall call;
        EXPECT_FALSE(engine::ParsePageCall(payload, call)) << payload;
    }
}

}  // namespace
