// VornRoute Helper as a renderer process, against a browser process played
// by the test on the renderer channel: messages of the wrong shape, a context
// before the init and a second init leave it serving.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "testing/test_root.h"

extern char** environ;

namespace {

// Plays the browser end of the renderer channel and owns both the socket and the helper process.
// Start must succeed before the other methods are used. Each message is a four-byte length, lowest
// byte first, followed by that many bytes of JSON.
class PlayedBrowser {
public:
    ~PlayedBrowser() {
        if (m_fd >= 0) close(m_fd);
        if (m_pid > 0) {
            // SIGKILL cannot be caught or ignored, so the wait that follows ends, and it reaps the
            // child.
            kill(m_pid, SIGKILL);
            int status;
            waitpid(m_pid, &status, 0);
        }
    }

    bool Start() {
        std::string path = vorn::testing::root() + "/r.sock";
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        // The socket must be listening before the helper is spawned, or the helper could try to
        // connect too early and fail.
        if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0)
            return false;
        std::string channel = "--renderer-channel=" + path;
        const char* argv[] = {HELPER_PATH, "--type=renderer", channel.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 goes to /dev/null to keep what the helper prints out of the test's output.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        bool spawned =
            posix_spawn(&m_pid, HELPER_PATH, &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        pollfd p = {listener, POLLIN, 0};
        // The poll bounds the wait to 30 seconds. A helper that never connects leaves m_fd at -1,
        // and Start returns false instead of hanging in accept.
        if (spawned && poll(&p, 1, 30000) == 1) m_fd = accept(listener, nullptr, nullptr);
        // Only one connection is expected; closing the listener leaves the accepted one open.
        close(listener);
        return m_fd >= 0;
    }

    // A body of 258 bytes (0x102) is preceded by 02 01 00 00. The assertion ends only this
    // function, so the caller goes on after a failed write, with the test marked as failed.
    void Send(const std::string& json) {
        uint32_t n = static_cast<uint32_t>(json.size());
        std::string frame;
        for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
        frame += json;
        ASSERT_EQ(write(m_fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    }

    // The next message of type `t` the helper sends, skipping others; null
    // when none comes within the bound.
    Json::Value Next(const std::string& t, int seconds = 30) {
        // One deadline for the whole call; messages skipped on the way do not extend it.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            // Takes every complete message already buffered before reading again. What follows a
            // match stays in m_buffer for the next call.
            while (m_buffer.size() >= 4) {
                uint32_t len = 0;
                // Going through unsigned char keeps a byte of 0x80 or more from being
                // sign-extended into the higher bytes of the length.
                for (int i = 0; i < 4; ++i)
                    len |= static_cast<uint32_t>(static_cast<unsigned char>(m_buffer[i])) << (8 * i);
                // The body has not fully arrived; leave the length in place and read more.
                if (m_buffer.size() < 4 + len) break;
                std::string body = m_buffer.substr(4, len);
                m_buffer.erase(0, 4 + len);
                Json::Value v;
                std::string errors;
                std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
                // A body that is not JSON is dropped without an entry in `skipped`.
                if (!reader->parse(body.data(), body.data() + body.size(), &v, &errors)) continue;
                if (v["t"] == t) return v;
                skipped.push_back(v["t"].asString());
            }
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count());
            pollfd p = {m_fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) != 1) return Json::Value();
            char chunk[65536];
            ssize_t n = read(m_fd, chunk, sizeof chunk);
            // Zero means the helper closed the channel, so the null comes at once rather than at
            // the deadline.
            if (n <= 0) return Json::Value();
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    bool Alive() {
        int status;
        // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended.
        return waitpid(m_pid, &status, WNOHANG) == 0;
    }

    std::vector<std::string> skipped;  // types of the messages Next passed over

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    // Bytes received but not yet taken by Next, possibly ending in part of a message.
    std::string m_buffer;
};

// A main frame whose URL begins with the launcher's origin, so its contexts are given to the
// router.
const char kFrame[] =
    "{\"id\":1,\"parent\":-1,\"url\":\"client://javascript/index.htm\",\"name\":\"\",\"main\":true}";

TEST(RouteHelperLink, MessagesOfTheWrongShapeAContextBeforeTheInitAndASecondInitLeaveItServing) {
    PlayedBrowser browser;
    ASSERT_TRUE(browser.Start());
    // Before the init the router does not exist yet.
    browser.Send("{\"t\":\"contextCreated\",\"browser\":1,\"frame\":1,\"context\":9}");
    browser.Send("{\"t\":\"init\",\"extra\":[]}");
    Json::Value ready = browser.Next("ready");
    ASSERT_TRUE(ready.isObject());
    ASSERT_EQ(ready["routers"].size(), 1u);
    EXPECT_EQ(ready["routers"][0]["query"], "cefQuery");
    browser.Send("{\"t\":\"init\",\"extra\":[]}");
    // Each entry is well-formed JSON, so what is tried is the handling of wrong types and values,
    // not the parsing. They are sent before browser 1 has been announced.
    const char* bad[] = {
        "{\"t\":[]}",
        "{\"t\":\"init\",\"extra\":{}}",
        "{\"t\":\"browserCreated\",\"browser\":\"1\",\"popup\":false,\"frame\":{}}",
        "{\"t\":\"browserCreated\",\"browser\":1,\"popup\":0,\"frame\":[]}",
        "{\"t\":\"frame\",\"browser\":1,\"frame\":5}",
        "{\"t\":\"contextCreated\",\"browser\":1,\"frame\":\"x\",\"context\":1}",
        "{\"t\":\"contextReleased\",\"browser\":1,\"frame\":1,\"context\":[]}",
        "{\"t\":\"exception\",\"browser\":1,\"frame\":1,\"context\":1,\"text\":1,\"url\":\"\",\"line\":0,"
        "\"column\":0}",
        "{\"t\":\"message\",\"browser\":1,\"name\":\"x\",\"args\":{}}",
        "{\"t\":\"message\",\"browser\":1,\"name\":[],\"args\":[]}",
        "{\"t\":\"message\",\"browser\":1,\"name\":\"x\",\"args\":[{\"i\":\"1\"},{\"s\":2},3]}",
        "{\"t\":\"query\",\"browser\":1,\"frame\":1,\"context\":\"9\",\"router\":0,\"id\":1}",
        "{\"t\":\"navigation\",\"browser\":1,\"frame\":1,\"id\":1,\"url\":\"x\",\"method\":\"GET\",\"type\":"
        "99,"
        "\"redirect\":false}",
        "{\"t\":\"focus\",\"browser\":1,\"frame\":1,\"node\":5}",
        "{\"t\":\"load\",\"browser\":1,\"frame\":1,\"state\":[]}",
        "[1]",
    };
    for (const char* m : bad) browser.Send(m);
    // And then it serves: a browser, a context of the launcher's page, a
    // query and its answer.
    browser.Send(std::string("{\"t\":\"browserCreated\",\"browser\":1,\"popup\":false,\"frame\":") + kFrame +
                 "}");
    // The channel keeps its order, so this reply to browserCreated also shows that the helper got
    // through the bad messages.
    Json::Value devtools = browser.Next("message");
    EXPECT_EQ(devtools["name"], "ShowDevTools");
    browser.Send("{\"t\":\"contextCreated\",\"browser\":1,\"frame\":1,\"context\":2}");
    Json::Value served = browser.Next("served");
    ASSERT_TRUE(served.isObject());
    EXPECT_EQ(served["context"], 2);
    // One router listed means that OnContextCreated passed the context on; the test below gets
    // none for a foreign origin.
    ASSERT_EQ(served["routers"].size(), 1u);
    browser.Send(
        "{\"t\":\"query\",\"browser\":1,\"frame\":1,\"context\":2,\"router\":0,\"id\":7,\"persistent\":"
        "false}");
    // Plays the browser's reply to that query: context 2, query 7, success, and the text "done".
    // The same id, flag and text must come back in the "answer" message.
    browser.Send(
        "{\"t\":\"message\",\"browser\":1,\"name\":\"cefQueryMsg\",\"args\":[{\"i\":2},{\"i\":7},{\"b\":true}"
        ","
        "{\"s\":\"done\"},{\"i\":0}]}");
    Json::Value answer = browser.Next("answer");
    ASSERT_TRUE(answer.isObject());
    EXPECT_EQ(answer["id"], 7);
    EXPECT_EQ(answer["text"], "done");
    EXPECT_EQ(answer["ok"], true);
    EXPECT_TRUE(browser.Alive());
}

// A context of another origin is not given to the router: its page
// functions stay shut, and an answer for it is never delivered.
TEST(RouteHelperLink, AContextOfAnotherOriginIsNotServed) {
    PlayedBrowser browser;
    ASSERT_TRUE(browser.Start());
    browser.Send("{\"t\":\"init\",\"extra\":[]}");
    ASSERT_TRUE(browser.Next("ready").isObject());
    // This frame's URL fails the origin test, so the context created in it is refused.
    browser.Send(std::string("{\"t\":\"browserCreated\",\"browser\":1,\"popup\":true,\"frame\":") +
                 "{\"id\":1,\"parent\":-1,\"url\":\"https://evil.example/x\",\"name\":\"\",\"main\":true}}");
    browser.Send("{\"t\":\"contextCreated\",\"browser\":1,\"frame\":1,\"context\":3}");
    Json::Value served = browser.Next("served");
    ASSERT_TRUE(served.isObject());
    EXPECT_EQ(served["routers"].size(), 0u);
    browser.Send(
        "{\"t\":\"query\",\"browser\":1,\"frame\":1,\"context\":3,\"router\":0,\"id\":1,\"persistent\":"
        "false}");
    browser.Send(
        "{\"t\":\"message\",\"browser\":1,\"name\":\"cefQueryMsg\",\"args\":[{\"i\":3},{\"i\":1},{\"b\":true}"
        ","
        "{\"s\":\"x\"},{\"i\":0}]}");
    // The channel keeps its order: what the helper sent for the query comes
    // before its answer to the next message.
    browser.Send(std::string("{\"t\":\"browserCreated\",\"browser\":2,\"popup\":false,\"frame\":") + kFrame +
                 "}");
    // Earlier calls of Next may have passed over messages. Cleared here, the list holds just what
    // arrives between "served" and the next "message".
    browser.skipped.clear();
    ASSERT_EQ(browser.Next("message")["name"], "ShowDevTools");
    // Empty means that neither the query nor the reply sent for context 3 made the helper send
    // anything.
    EXPECT_EQ(browser.skipped, std::vector<std::string>());
    EXPECT_TRUE(browser.Alive());
}

}  // namespace
