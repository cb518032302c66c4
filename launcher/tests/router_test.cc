#include <gtest/gtest.h>

#include "launcher/CommandText.h"
#include "launcher/PremeetingRouter.h"
#include "support/recorders.h"

using namespace launchertest;

namespace {

struct RouteCase {
    const char* text;
    bool dispatched;
    const char* function;
    const char* argument;
    const char* logLine;  // the classification's own line
};

class Router : public ::testing::Test {
protected:
    bool receive(const std::string& text) {
        return router.OnMessageReceived(nullptr, text.data(), text.size(), 7);
    }
    LogCapture log;
    RecordingBrindle brindle;
    PremeetingRouter router{&brindle};
};

TEST_F(Router, ClassifiesEveryKindOfText) {
    const RouteCase cases[] = {
        {"daemon-to-premeeting$SessionRouter.checkUpdate${\"status\": 1}", true, "SessionRouter.checkUpdate",
         "{\"status\": 1}",
         "this is a command from daemon application,command is:$SessionRouter.checkUpdate${\"status\": 1}"},
        {"meeting-to-premeeting$f$a$b", true, "f", "a$b",
         "this is a command from meeting application,command is:$f$a$b"},
        {"session.kill", true, "session.kill", "", "command_seession:session.kill"},
        {"session.create$x", true, "session.create", "x", "command_seession:session.create$x"},
        {"session.close", true, "session.close", "", "command_seession:session.close"},
        {"session.closePreMeeting$x", true, "session.closePreMeeting", "x",
         "command_seession:session.closePreMeeting$x"},
        {"$SessionRouter.updateError${\"status\": 2}", true, "SessionRouter.updateError", "{\"status\": 2}",
         "SessionRouter.updateError:$SessionRouter.updateError${\"status\": 2}"},
        {"$f", false, "", "", "unrecognizable message:$f"},
        {"hello", false, "", "", "unrecognizable message:hello"},
        {"", false, "", "", "unrecognizable message:"},
        {"daemon-to-premeeting", false, "", "", "this is a command from daemon application,command is:"},
        {"daemon-to-premeetingabc", false, "", "",
         "this is a command from daemon application,command is:abc"},
        {"meeting-to-premeeting$", true, "", "", "this is a command from meeting application,command is:$"},
        {"daemon-to-premeeting$f$", true, "f", "",
         "this is a command from daemon application,command is:$f$"},
        // The first match wins: a routed text is never a session command.
        {"daemon-to-premeeting$session.kill", true, "session.kill", "",
         "this is a command from daemon application,command is:$session.kill"},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.text);
        brindle.calls.clear();
        EXPECT_TRUE(receive(c.text));
        EXPECT_TRUE(log.has("Cef", c.logLine));
        if (c.dispatched) {
            ASSERT_EQ(brindle.calls.size(), 1u);
            EXPECT_EQ(brindle.calls[0].function, c.function);
            EXPECT_EQ(brindle.calls[0].argument, c.argument);
        } else {
            EXPECT_TRUE(brindle.calls.empty());
        }
        EXPECT_FALSE(brindle.commandLineSet);
    }
    EXPECT_TRUE(log.has("Cef", "premeeting router - Process [0]: hello"));
}

TEST_F(Router, DispatchSplitsAtTheFirstSeparatorOnly) {
    const RouteCase cases[] = {
        {"$f", true, "f", "", "dispatch function:f"},
        {"$", true, "", "", "dispatch function:"},
        {"$f$a$b", true, "f", "a$b", "dispatch function:f argument->a$b"},
        {"$$a", true, "", "a", "dispatch function: argument->a"},
        {"f$a", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.text);
        brindle.calls.clear();
        router.DispatchIPCMessage(c.text);
        if (!c.dispatched) {
            EXPECT_TRUE(brindle.calls.empty());
            continue;
        }
        ASSERT_EQ(brindle.calls.size(), 1u);
        EXPECT_EQ(brindle.calls[0].function, c.function);
        EXPECT_EQ(brindle.calls[0].argument, c.argument);
        EXPECT_TRUE(log.has("Cef", c.logLine));
    }
}

TEST_F(Router, NotifyCommandSetsTheCommandLine) {
    struct NotifyCase {
        const char* text;
        bool set;
        const wchar_t* commandLine;
        const char* function;
        const char* argument;
    };
    const NotifyCase cases[] = {
        {"daemon-to-premeeting$SessionRouter.NotifyCommand$abc def", true, L"abc def",
         "SessionRouter.NotifyCommand", "abc def"},
        // No argument: an empty command line, and the call still reaches the pages.
        {"daemon-to-premeeting$SessionRouter.NotifyCommand", true, L"", "SessionRouter.NotifyCommand", ""},
        {"daemon-to-premeeting$SessionRouter.NotifyCommand$", true, L"", "SessionRouter.NotifyCommand", ""},
        {"daemon-to-premeeting$SessionRouter.NotifyCommandX$abc", false, L"", "SessionRouter.NotifyCommandX",
         "abc"},
        {"meeting-to-premeeting$SessionRouter.NotifyCommand$abc", false, L"", "SessionRouter.NotifyCommand",
         "abc"},
        {"daemon-to-premeeting$SessionRouter.NotifyCommand$\xe4\xbc\x9a a$b", true, L"\u4f1a a$b",
         "SessionRouter.NotifyCommand", "\xe4\xbc\x9a a$b"},
    };
    for (const NotifyCase& c : cases) {
        SCOPED_TRACE(c.text);
        brindle.calls.clear();
        brindle.commandLineSet = false;
        EXPECT_TRUE(receive(c.text));
        EXPECT_EQ(brindle.commandLineSet, c.set);
        if (c.set) {
            EXPECT_EQ(brindle.commandLine, c.commandLine);
        }
        ASSERT_EQ(brindle.calls.size(), 1u);
        EXPECT_EQ(brindle.calls[0].function, c.function);
        EXPECT_EQ(brindle.calls[0].argument, c.argument);
    }
    EXPECT_TRUE(log.has("Cef", "COMMAND_SESSION_NOTIFY,cmd:abc def"));
    EXPECT_TRUE(log.has("Cef", "COMMAND_SESSION_NOTIFY,cmd:"));
}

TEST_F(Router, ConnectAnnouncesTheApplicationPathAndKeepsThePeer) {
    brindle.appPath = L"/r/VornRoute.app/Contents/";
    router.OnChannelConnected(nullptr, 4242);
    EXPECT_EQ(router.peerPid(), 4242);
    ASSERT_EQ(brindle.dispatched.size(), 1u);
    EXPECT_EQ(brindle.dispatched[0], "app.front.path$/r/VornRoute.app/Contents/");
    for (const char* line :
         {"premeeting router - Process [4242] Connected", "send premeeting app path to vorndeamon",
          "app path:/r/VornRoute.app/Contents/", "path:app.front.path$/r/VornRoute.app/Contents/"})
        EXPECT_TRUE(log.has("Cef", line)) << line;

    receive("hello");
    EXPECT_TRUE(log.has("Cef", "premeeting router - Process [4242]: hello"));
    router.OnChannelDisconnected(nullptr);
    EXPECT_TRUE(log.has("Cef", "premeeting router - Process [4242] Disconnected"));
    EXPECT_EQ(router.peerPid(), 0);
    receive("again");
    EXPECT_TRUE(log.has("Cef", "premeeting router - Process [0]: again"));
}

TEST_F(Router, TextIsTakenByLengthNotByTerminator) {
    const char bytes[] = "session.kill$a\0b";
    EXPECT_TRUE(router.OnMessageReceived(nullptr, bytes, 16, 0));
    ASSERT_EQ(brindle.calls.size(), 1u);
    EXPECT_EQ(brindle.calls[0].argument, std::string("a\0b", 3));
}

// Agent texts are short commands: one up to the bound reaches the pages whole,
// a longer one is refused and reaches none; log lines quote a bounded head.
TEST_F(Router, TextsOverTheBoundAreRefusedAndLogLinesQuoteABoundedHead) {
    const std::string route = "daemon-to-premeeting$f$";
    const size_t bound = ybclient::kMaxCommandText;
    for (const size_t size : {bound, bound + 1}) {
        SCOPED_TRACE(size);
        brindle.calls.clear();
        std::string text = route;
        text.resize(size, 'a');
        EXPECT_TRUE(receive(text));
        const std::string head = route + std::string(ybclient::kLogHeadLength - route.size(), 'a') + "... (" +
                                 std::to_string(size) + " bytes)";
        EXPECT_TRUE(log.has("Cef", "premeeting router - Process [0]: " + head));
        const std::string refusal = "premeeting router - text of " + std::to_string(size) +
                                    " bytes refused: longer than " + std::to_string(bound) + " bytes";
        if (size <= bound) {
            ASSERT_EQ(brindle.calls.size(), 1u);
            EXPECT_EQ(brindle.calls[0].function, "f");
            EXPECT_EQ(brindle.calls[0].argument.size(), size - route.size());
            EXPECT_FALSE(log.has("Cef", refusal));
        } else {
            EXPECT_TRUE(brindle.calls.empty());
            EXPECT_TRUE(log.has("Cef", refusal));
        }
    }
    for (const std::string& line : log.lines()) EXPECT_LT(line.size(), 2 * ybclient::kLogHeadLength);
}

TEST(LogHead, CutsLongTextsBeforeAUtf8Sequence) {
    const size_t n = ybclient::kLogHeadLength;
    const std::string e = "\xc3\xa9";  // two bytes
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {std::string(n, 'a'), std::string(n, 'a')},
        {std::string(n + 1, 'a'), std::string(n, 'a') + "... (" + std::to_string(n + 1) + " bytes)"},
        // The sequence that straddles the cut is left out whole.
        {std::string(n - 1, 'a') + e + "b",
         std::string(n - 1, 'a') + "... (" + std::to_string(n + 2) + " bytes)"},
        {std::string(n - 2, 'a') + e + "b",
         std::string(n - 2, 'a') + e + "... (" + std::to_string(n + 1) + " bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ybclient::LogHead(c.first), c.second) << c.first.size();
}

}  // namespace
