// The engine layer's parts that need no engine: command lines, texts,
// argument lists, the reserved origins of local content, and the DevTools
// connection against a scripted peer on a pipe.

#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cef/cef_command_line.h"
#include "cef/cef_process_message.h"
#include "cef/cef_scheme.h"
#include "cef/cef_string.h"
#include "devtools/connection.h"
#include "link.h"
#include "main_loop.h"
#include "scheme_registry.h"
#include "testing/run_loop.h"

namespace {

// Each row gives an argv, the switches expected from it and the arguments left over, in order. A
// switch may start with one dash or two, and its value runs from the first "=" to the end, so
// "--a=b=c" gives a the value "b=c". A lone "-" and the nameless "--=x" count as arguments.
TEST(CommandLine, SwitchesAndArguments) {
    struct Case {
        std::vector<const char*> argv;
        std::map<std::string, std::string> switches;
        std::vector<std::string> arguments;
    } cases[] = {
        {{"/p", "--type=renderer", "--renderer-channel=/tmp/x.sock"},
         {{"type", "renderer"}, {"renderer-channel", "/tmp/x.sock"}},
         {}},
        {{"/p", "--type=a", "--type=b"}, {{"type", "b"}}, {}},  // the last value counts
        {{"/p", "--flag", "-single=1", "arg"}, {{"flag", ""}, {"single", "1"}}, {"arg"}},
        {{"/p", "--", "--type=renderer"}, {}, {"--type=renderer"}},  // "--" ends the switches
        {{"/p", "--=x", "-", "--a=b=c"}, {{"a", "b=c"}}, {"--=x", "-"}},
        {{"/p"}, {}, {}},
    };
    for (const Case& c : cases) {
        CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
        line->InitFromArgv(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(line->GetProgram().ToString(), "/p");
        // A row whose switches all follow "--" must report none.
        EXPECT_EQ(line->HasSwitches(), !c.switches.empty());
        for (auto& s : c.switches) {
            EXPECT_TRUE(line->HasSwitch(s.first)) << s.first;
            EXPECT_EQ(line->GetSwitchValue(s.first).ToString(), s.second);
        }
        // No row uses this name: a missing switch reads as empty text, just like "--flag", so only
        // HasSwitch tells the two apart.
        EXPECT_FALSE(line->HasSwitch("absent"));
        EXPECT_EQ(line->GetSwitchValue("absent").ToString(), "");
        std::vector<CefString> args;
        line->GetArguments(args);
        ASSERT_EQ(args.size(), c.arguments.size());
        for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(args[i].ToString(), c.arguments[i]);
    }
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromString("/p --type=renderer x");
    // The new switch must land before the argument x, as the text checked below shows.
    line->AppendSwitchWithValue("k", "v");
    EXPECT_EQ(line->GetCommandLineString().ToString(), "/p --type=renderer --k=v x");
}

// The sample has one character for each UTF-8 length: "a" takes one byte, U+00E9 two, U+4E2D three
// and U+1F600 four.
TEST(Texts, WideAndUtf8) {
    const std::wstring wide = L"a\u00e9\u4e2d\U0001F600";
    EXPECT_EQ(CefString(wide).ToString(), "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
    // There and back: the wide text must survive the trip through UTF-8 unchanged.
    EXPECT_EQ(CefString(CefString(wide).ToString()).ToWString(), wide);
    // Bad input ends the conversion; what came before it stays.
    EXPECT_EQ(CefString(std::string("ok\xff"
                                    "rest"))
                  .ToWString(),
              L"ok");
    // E4 announces three bytes but only two are there, so the cut-off character is dropped whole.
    EXPECT_EQ(CefString(std::string("ok\xe4\xb8")).ToWString(), L"ok");
    EXPECT_EQ(CefString(std::string("\xc0\xaf")).ToWString(), L"");  // overlong
    // A lone surrogate is no character and has no UTF-8 form, so the text ends after the x.
    EXPECT_EQ(CefString(std::wstring(L"x") + static_cast<wchar_t>(0xD800)).ToString(), "x");
    EXPECT_TRUE(CefString(static_cast<const char*>(nullptr)).empty());
}

// Index 1 is skipped on purpose while filling the list: the gap must turn into a null item and
// count towards the size of 5.
TEST(ProcessMessages, ArgumentListsKeepTypesAndCopiesAreDeep) {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create("ShowDevTools");
    // This is the message's own list, so the items set through it are what m->Copy() duplicates
    // further down.
    CefRefPtr<CefListValue> a = m->GetArgumentList();
    a->SetInt(0, 123456);
    a->SetString(2, "two");
    a->SetBool(3, true);
    a->SetDouble(4, 0.5);
    ASSERT_EQ(a->GetSize(), 5u);
    EXPECT_EQ(a->GetType(1), VTYPE_NULL);
    EXPECT_EQ(a->GetType(0), VTYPE_INT);
    // Past the end the type is VTYPE_INVALID, which keeps a missing item distinct from a null one.
    EXPECT_EQ(a->GetType(9), VTYPE_INVALID);
    EXPECT_EQ(a->GetString(0).ToString(), "");  // another type reads as empty
    EXPECT_EQ(a->GetInt(2), 0);
    CefRefPtr<CefProcessMessage> copy = m->Copy();
    // Changing the original after the copy shows whether they share a list: the copy must still
    // say 123456.
    a->SetInt(0, 1);
    EXPECT_EQ(copy->GetName().ToString(), "ShowDevTools");
    EXPECT_EQ(copy->GetArgumentList()->GetInt(0), 123456);
    EXPECT_EQ(copy->GetArgumentList()->GetDouble(4), 0.5);
}

// A factory that yields no handler. The LocalContent test needs an object to register and checks
// only URLs, patterns and the scheme of a match.
class NullFactory : public CefSchemeHandlerFactory {
public:
    CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                         CefRefPtr<CefRequest>) override {
        return nullptr;
    }

private:
    IMPLEMENT_REFCOUNTING(NullFactory);
};

// The registry is shared by the whole process: what the Cef functions register shows up in `r`,
// and the test clears it at the end so that nothing stays behind for other tests.
TEST(LocalContent, RegisteredSchemesLiveUnderReservedOrigins) {
    engine::SchemeRegistry& r = engine::SchemeRegistry::Get();
    ASSERT_TRUE(CefRegisterSchemeHandlerFactory("client", "javascript", new NullFactory));
    // Schemes the engine handles itself can't be taken over, and an empty name is refused too.
    for (const char* builtIn : {"http", "https", "file", "data", "javascript", ""})
        EXPECT_FALSE(CefRegisterSchemeHandlerFactory(builtIn, "x", new NullFactory)) << builtIn;
    // The domain becomes part of a host name, where a slash would end the host and start the path.
    EXPECT_FALSE(CefRegisterSchemeHandlerFactory("client", "a/b", new NullFactory));
    struct {
        const char* registered;
        const char* engine;
    } cases[] = {
        {"client://javascript/index.htm", "https://javascript.client.invalid/index.htm"},
        {"client://javascript/zarle/html/record-tip.html?x=1#y",
         "https://javascript.client.invalid/zarle/html/record-tip.html?x=1#y"},
        {"client://javascript/", "https://javascript.client.invalid/"},
    };
    // Both directions are checked, so the mapping must be reversible, with path, query and
    // fragment carried over as they are.
    for (auto& c : cases) {
        EXPECT_EQ(r.ToEngineUrl(c.registered), c.engine);
        EXPECT_EQ(r.FromEngineUrl(c.engine), c.registered);
    }
    // Other URLs, and look-alikes of the origin, are left alone and match no factory.
    engine::SchemeMatch match;
    // The third has the full reserved host as a prefix and differs only by the x after it, so
    // comparing prefixes without a host boundary would wrongly accept it.
    for (const char* other : {"https://example.com/", "https://javascript.client.invalid.example.com/x",
                              "https://javascript.client.invalidx/", "client://javascriptx/a"}) {
        EXPECT_EQ(r.FromEngineUrl(other), other);
        EXPECT_EQ(r.ToEngineUrl(other), other);
        EXPECT_FALSE(r.Match(other, match)) << other;
    }
    EXPECT_TRUE(r.Match("https://javascript.client.invalid/a.js", match));
    EXPECT_EQ(match.scheme, "client");
    // One pattern only: the refused registrations above left no trace.
    EXPECT_EQ(r.Patterns(), std::vector<std::string>{"https://javascript.client.invalid/*"});
    CefClearSchemeHandlerFactories();
    EXPECT_TRUE(r.Patterns().empty());
}

// Turns the run loop until `done` holds, for at most 20 seconds. The Connection test needs it
// because its callbacks are delivered through engine::PostToMain.
bool RunUntil(const std::function<bool()>& done) { return vorn::testing::runLoopUntil(done, 20); }

// A scripted engine on the other end of the two pipes.
struct FakeEngine {
    int commands = -1;  // what the connection writes
    int events = -1;    // what the connection reads
    // Blocks until a whole command has come or the pipe ends. Reading byte by byte stops right at
    // the NUL, so the next command stays in the pipe for the next call.
    std::string Read() {
        std::string text;
        char c;
        while (::read(commands, &c, 1) == 1 && c != '\0') text += c;
        return text;
    }
    // Returns void because ASSERT_EQ needs that; a failed assert leaves this function, not the
    // calling test.
    void Write(const std::string& json) {
        std::string framed = json;
        // The NUL ends a message on the pipe; without it the connection goes on waiting for the
        // rest.
        framed.push_back('\0');
        ASSERT_EQ(::write(events, framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
    }
};

// Sends three commands, answers them out of order between events, then closes the pipe with one
// unanswered. `seen` records each callback in order, so a single comparison at the end covers both
// routing and order.
TEST(Connection, RoutesRepliesByIdAndEventsBySession) {
    int toEngine[2], fromEngine[2];
    ASSERT_EQ(pipe(toEngine), 0);
    ASSERT_EQ(pipe(fromEngine), 0);
    // The fake engine takes the read end of one pipe and the write end of the other; the
    // connection gets the opposite two.
    FakeEngine engine{toEngine[0], fromEngine[1]};
    std::vector<std::string> seen;
    bool closed = false;
    {
        // The inner block ends the connection before `seen` is compared and before the test closes
        // its last descriptor.
        devtools::Connection connection(toEngine[1], fromEngine[0], engine::PostToMain);
        connection.Start([&] { closed = true; });
        connection.SetSessionSink("", [&](const std::string& m, const Json::Value& p) {
            seen.push_back("browser " + m + " " + p["n"].asString());
        });
        connection.SetSessionSink(
            "S1", [&](const std::string& m, const Json::Value&) { seen.push_back("S1 " + m); });
        for (const char* method : {"A.first", "A.second", "A.third"}) {
            // The character at index 2 is f, s or t, so only "A.third" is sent in session S1.
            connection.Send(method[2] == 't' ? "S1" : "", method, Json::Value(Json::objectValue),
                            [&seen, method](const Json::Value& r, const devtools::Error* e) {
                                // `e` is null for a success; otherwise it carries the message and
                                // `r` is not read.
                                seen.push_back(std::string("reply ") + method + " " +
                                               (e ? "error " + e->message : r["v"].asString()));
                            });
        }
        // Commands arrive in the order sent, so c1, c2 and c3 belong to first, second and third.
        // Their ids are taken from here, not assumed, to build the replies.
        Json::Value c1, c2, c3;
        ASSERT_TRUE(engine::FromJson(engine.Read(), c1));
        ASSERT_TRUE(engine::FromJson(engine.Read(), c2));
        ASSERT_TRUE(engine::FromJson(engine.Read(), c3));
        EXPECT_EQ(c3["sessionId"].asString(), "S1");
        EXPECT_FALSE(c1.isMember("sessionId"));
        // Replies out of order, events of two sessions and of one nobody
        // listens to, a partial frame, and a line that is not JSON.
        engine.Write("{\"id\":" + c2["id"].asString() + ",\"result\":{\"v\":\"two\"}}");
        engine.Write("{\"method\":\"E.x\",\"params\":{},\"sessionId\":\"S1\"}");
        // No sink has this session id, so the event must vanish without adding to `seen`.
        engine.Write("{\"method\":\"E.y\",\"params\":{},\"sessionId\":\"nobody\"}");
        engine.Write("not json");
        std::string split = "{\"method\":\"E.z\",\"params\":{\"n\":\"7\"}}";
        // Ten bytes and no NUL: the connection has to keep them until the rest arrives.
        ASSERT_EQ(::write(engine.events, split.data(), 10), 10);
        // Two entries are due, the reply to A.second and E.x. The unclaimed event, the bad line
        // and the partial frame add none.
        ASSERT_TRUE(RunUntil([&] { return seen.size() == 2; }));
        // Completes E.z, which names no session and so goes to the sink that records "browser".
        engine.Write(split.substr(10));
        engine.Write("{\"id\":" + c1["id"].asString() +
                     ",\"error\":{\"code\":-32601,\"message\":\"no such\"}}");
        ASSERT_TRUE(RunUntil([&] { return seen.size() == 4; }));
        // The engine goes: the command still waiting fails, the close is reported.
        ::close(engine.events);
        // The fifth entry is A.third, which never got a reply: closing the pipe must fail it
        // instead of leaving its callback waiting.
        ASSERT_TRUE(RunUntil([&] { return closed && seen.size() == 5; }));
        EXPECT_FALSE(connection.IsOpen());
    }
    // A.second comes before A.first because replies are matched by id, not by the order of
    // sending.
    EXPECT_EQ(seen, (std::vector<std::string>{"reply A.second two", "S1 E.x", "browser E.z 7",
                                              "reply A.first error no such",
                                              "reply A.third error the engine closed its pipe"}));
    ::close(engine.commands);
}

}  // namespace
