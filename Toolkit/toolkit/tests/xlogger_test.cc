#include "xlogger/xlogger.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "assert/__assert.h"
#include "objc/platform_comm.h"
#include "objc/xlogger_threadinfo.h"
#include "testing/log_capture.h"
#include "xlogger/loginfo_extract.h"

using vorn::testing::CapturedRecord;
using vorn::testing::LogCapture;

namespace {

TEST(XLoggerLevel, ThresholdIsUnsignedAndStartsAtNone) {
    EXPECT_EQ(xlogger_Level(), LevelNone);
    EXPECT_EQ(xlogger_IsEnabledFor(LevelFatal), 0);
    EXPECT_NE(xlogger_IsEnabledFor(LevelNone), 0);

    TLogLevel old = xlogger_Level();
    xlogger_SetLevel(LevelInfo);
    EXPECT_EQ(xlogger_IsEnabledFor(LevelDebug), 0);
    EXPECT_NE(xlogger_IsEnabledFor(LevelInfo), 0);
    EXPECT_NE(xlogger_IsEnabledFor(LevelError), 0);
    EXPECT_NE(xlogger_IsEnabledFor(static_cast<TLogLevel>(-1)), 0);  // huge when unsigned
    xlogger_SetLevel(old);
}

TEST(XLoggerLevel, SetAppenderReturnsThePreviousSink) {
    auto sink = [](const XLoggerInfo*, const char*) {};
    xlogger_appender_t first = xlogger_SetAppender(sink);
    EXPECT_EQ(xlogger_SetAppender(first), static_cast<xlogger_appender_t>(sink));
}

std::string Format(const char* format, const string_cast** args, TLogLevel* level = nullptr) {
    XLogger logger(LevelInfo, "t", "f", "fn", 1);
    logger.DoTypeSafeFormat(format, args);
    if (level != nullptr) *level = logger.Info().level;
    std::string message = logger.Message();
    return message;
}

TEST(XLoggerFormat, Placeholders) {
    string_cast x("x"), y("y");
    const string_cast* args[16] = {&x, &y};
    struct Case {
        const char* format;
        const char* expected;
        bool fatal;
    } cases[] = {
        {"a%%b", "a%b", false},
        {"%0-%1", "x-y", false},
        {"%_%_", "xy", false},
        {"%1%_", "yy", false},
        {"%0 %_", "x y", false},
        {"a%2b", "a{!!! void XLogger::DoTypeSafeFormat: _args[2] == NULL !!!}", true},
        {"%_%_%_", "xy{!!! void XLogger::DoTypeSafeFormat: _args[2] == NULL !!!}", true},
        {"100%", "100{!!! void XLogger::DoTypeSafeFormat: % not fit mode !!!}", true},
        {"x%dy", "x{!!! void XLogger::DoTypeSafeFormat: %d not fit mode !!!}", true},
    };
    for (const Case& c : cases) {
        TLogLevel level;
        EXPECT_EQ(Format(c.format, args, &level), c.expected) << c.format;
        EXPECT_EQ(level, c.fatal ? LevelFatal : LevelInfo) << c.format;
    }

    string_cast null_text(static_cast<const char*>(nullptr));
    const string_cast* nulls[16] = {&null_text};
    EXPECT_EQ(Format("%0", nulls), "{!!! void XLogger::DoTypeSafeFormat: _args[0]->str() == NULL !!!}");
}

TEST(XLoggerFormat, IndexBeyondSixteenArgumentsIsMissing) {
    string_cast a("a");
    const string_cast* args[16];
    for (auto& p : args) p = &a;
    // 16 insertions use every entry; "%_" then asks for index 16.
    std::string format(17 * 2, '%');
    for (size_t i = 1; i < format.size(); i += 2) format[i] = '_';
    EXPECT_EQ(Format(format.c_str(), args),
              std::string(16, 'a') + "{!!! void XLogger::DoTypeSafeFormat: _args[16] == NULL !!!}");
}

TEST(XLoggerFormat, ArgumentKinds) {
    std::string s = "str";
    long long big = -9007199254740993LL;
    XLogger logger(LevelInfo, "t", "f", "fn", 1);
    logger("%0|%1|%2|%3|%4|%5|%6", s, 42, true, false, big, 18446744073709551615ULL, static_cast<short>(-7));
    EXPECT_EQ(logger.Message(), "str|42|true|false|-9007199254740993|18446744073709551615|-7");
}

TEST(XLoggerFormat, Itoa) {
    char buf[64];
    struct Case {
        int value;
        unsigned char radix;
        bool upper;
        const char* expected;
    } cases[] = {
        {-305, 10, false, "-305"}, {255, 16, true, "FF"},      {255, 16, false, "ff"},
        {0, 10, false, "0"},       {5, 2, false, "101"},       {35, 36, true, "Z"},
        {5, 1, false, "itoa err"}, {5, 37, false, "itoa err"}, {-2147483647 - 1, 10, false, "-2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(string_cast_itoa(c.value, buf, c.radix, c.upper), c.expected) << c.value;
    }
}

TEST(XLoggerWrite, RecordIsWrittenAtDestructionWithIds) {
    LogCapture capture(LevelInfo);
    struct timeval before;
    {
        XLogger logger(LevelInfo, "VornRoute", "/src/main.cc", "RunMain", 321);
        logger("x");
        gettimeofday(&before, nullptr);
    }
    auto records = capture.Records();
    ASSERT_EQ(records.size(), 1u);
    const CapturedRecord& r = records[0];
    EXPECT_EQ(r.text, "x");
    EXPECT_EQ(r.tag, "VornRoute");
    EXPECT_EQ(r.file, "/src/main.cc");
    EXPECT_EQ(r.func, "RunMain");
    EXPECT_EQ(r.info.line, 321);
    EXPECT_EQ(r.info.level, LevelInfo);
    EXPECT_GE(r.info.timeval.tv_sec * 1000000LL + r.info.timeval.tv_usec,
              before.tv_sec * 1000000LL + before.tv_usec);
    EXPECT_EQ(r.info.pid, xlogger_pid());
    EXPECT_EQ(r.info.tid, xlogger_maintid());  // gtest runs the test on the main thread

    { XLogger empty(LevelInfo, "t", "f", "fn", 1); }
    EXPECT_EQ(capture.Records().size(), 1u);
}

TEST(XLoggerWrite, MacrosTestTheLevelFirst) {
    LogCapture capture(LevelInfo);
    int rendered = 0;
    auto arg = [&rendered] {
        ++rendered;
        return 1;
    };
    xdebug2("t", "%0", arg());
    EXPECT_EQ(rendered, 0);
    xinfo2("VornRoute", "CommandLine:%0", "a b");
    xerror2("Wardsvcd", "n=%0 ok=%1", arg(), true);
    EXPECT_EQ(rendered, 1);
    auto records = capture.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "CommandLine:a b");
    EXPECT_EQ(records[0].info.level, LevelInfo);
    EXPECT_EQ(records[1].text, "n=1 ok=true");
    EXPECT_EQ(records[1].info.level, LevelError);
    EXPECT_EQ(records[1].func, "TestBody");
}

TEST(XLoggerWrite, NullTextsAndNoRecordAndNoSink) {
    {
        LogCapture capture;
        XLoggerInfo info{};
        info.level = LevelInfo;
        info.pid = info.tid = info.maintid = -1;
        xlogger_Write(&info, nullptr);
        xlogger_Print(&info, nullptr);
        xlogger_Print(&info, "%d-%s", 7, "z");
        xlogger_Write(nullptr, "bare");
        { XLogger(LevelWarn, "t", "f", "fn", 1).NoInfo()("line"); }
        auto r = capture.Records();
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(r[0].text, "NULL == _log");
        EXPECT_EQ(r[0].info.level, LevelFatal);
        EXPECT_EQ(r[1].text, "NULL == _format");
        EXPECT_EQ(r[1].info.level, LevelFatal);
        EXPECT_EQ(r[2].text, "7-z");
        EXPECT_EQ(r[2].info.level, LevelInfo);
        EXPECT_EQ(r[2].info.pid, xlogger_pid());
        EXPECT_FALSE(r[3].has_info);
        EXPECT_FALSE(r[4].has_info);
        EXPECT_EQ(r[4].text, "line");
    }
    // With no sink, writing is a no-op rather than a crash.
    xlogger_Write(nullptr, "dropped");
}

TEST(XLoggerWrite, PrintCutsAt4095Bytes) {
    LogCapture capture;
    std::string big(5000, 'a');
    xlogger_Print(nullptr, "%s", big.c_str());
    ASSERT_EQ(capture.Records().size(), 1u);
    EXPECT_EQ(capture.Records()[0].text.size(), 4095u);
}

TEST(XLoggerWrite, FilterHookMayDropOrEdit) {
    LogCapture capture;
    auto hook = [](XLoggerInfo&, std::string& message) {
        if (message == "drop") return false;
        message += "!";
        return true;
    };
    { XLogger(LevelInfo, "t", "f", "fn", 1, hook)("drop"); }
    { XLogger(LevelInfo, "t", "f", "fn", 1, hook)("keep"); }
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"keep!"});
}

TEST(XLoggerWrite, ThreadIdsAreKernelIds) {
    LogCapture capture;
    std::thread([] { xinfo2("t", "from thread"); }).join();
    auto r = capture.Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].info.tid, r[0].info.maintid);
    EXPECT_EQ(r[0].info.maintid, xlogger_pid());  // the main thread's kernel id
}

TEST(XLoggerWrite, IdsAreFreshInAForkedChild) {
    // The ids are cached per thread; a fork must not hand the child the parent's.
    intmax_t parentPid = xlogger_pid();
    intmax_t parentTid = xlogger_tid();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        intmax_t ids[2] = {xlogger_pid(), xlogger_tid()};
        bool fresh = ids[0] == getpid() && ids[1] == getpid() && ids[0] != parentPid && ids[1] != parentTid;
        char ok = fresh ? 1 : 0;
        (void)!write(fds[1], &ok, 1);
        _exit(0);
    }
    char ok = 0;
    EXPECT_EQ(read(fds[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1);
    waitpid(child, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(xlogger_tid(), parentTid);
}

TEST(XLoggerAssert, ReportsAreFatalAndGoOn) {
    LogCapture capture;
    EXPECT_EQ(IS_ASSERT_ENABLE(), 0);
    __ASSERT("f.src", 7, "fn", "p != 0");
    __ASSERT2("g.src", 8, "gn", "len <= cap", "len:%d", 5);
    XLoggerInfo info{};
    info.filename = "h.src";
    info.func_name = "hn";
    info.line = 9;
    xlogger_Assert(&info, "a", "%d unchanged");
    xlogger_AssertP(&info, "b", "n=%d", 3);
    { XLogger(LevelInfo, "t", "i.src", "in", 10).Assert("c")("msg"); }

    auto r = capture.Records();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].text, "[ASSERT(p != 0)]");
    EXPECT_EQ(r[0].info.level, LevelFatal);
    EXPECT_EQ(r[0].tag, "");
    EXPECT_EQ(r[0].file, "f.src");
    EXPECT_EQ(r[0].func, "fn");
    EXPECT_EQ(r[0].info.line, 7);
    EXPECT_NE(r[0].info.timeval.tv_sec, 0);
    EXPECT_EQ(r[0].info.pid, xlogger_pid());
    EXPECT_EQ(r[1].text, "[ASSERT(len <= cap)]len:5");
    EXPECT_EQ(r[2].text, "[ASSERT(a)]%d unchanged");
    EXPECT_EQ(r[2].file, "h.src");
    EXPECT_EQ(r[2].info.line, 9);
    EXPECT_EQ(r[3].text, "[ASSERT(b)]n=3");
    EXPECT_EQ(r[4].text, "[ASSERT(c)]msg");
    EXPECT_EQ(r[4].file, "i.src");

    capture.Clear();
    std::string big(5000, 'b');
    __ASSERT2("f", 1, "fn", "e", "%s", big.c_str());
    EXPECT_EQ(capture.Records()[0].text.size(), 4095u);

    int value = 0;
    ASSERT2(value == 1, "value:%d", value);
    ASSERT(value == 0);
    EXPECT_EQ(capture.Records().back().text, "[ASSERT(value == 1)]value:0");
}

TEST(XLoggerAssertDeathTest, EnabledAssertStopsTheProcess) {
    EXPECT_DEATH(
        {
            ENABLE_ASSERT();
            __ASSERT("f.src", 7, "fn", "p != 0");
        },
        "p != 0");
}

TEST(XLoggerScope, TracesEntryAndExit) {
    LogCapture capture;
    { XScopeTracer tracer(LevelVerbose, "t", "scope", "f", "fn", 3, "begin"); }
    { XScopeTracer quiet(LevelVerbose, "t", "scope", "f", "fn", 3); }
    auto texts = capture.Texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "-> scope begin");
    EXPECT_EQ(texts[1].rfind("<- scope +", 0), 0u);
    EXPECT_EQ(texts[1].substr(texts[1].size() - 2), ", ");
    EXPECT_EQ(texts[2], "-> scope ");

    LogCapture info_only(LevelInfo);
    { XScopeTracer tracer(LevelVerbose, "t", "scope", "f", "fn", 3); }
    EXPECT_TRUE(info_only.Records().empty());
}

// Runs `fn` with the standard error stream going to a file and returns what it wrote.
template <typename Fn>
std::string CaptureStderr(Fn fn) {
    FILE* tmp = tmpfile();
    if (tmp == nullptr) return "<no temp file>";
    int saved = dup(STDERR_FILENO);
    dup2(fileno(tmp), STDERR_FILENO);
    fn();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string out;
    rewind(tmp);
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), tmp)) > 0) out.append(buf, n);
    fclose(tmp);
    return out;
}

TEST(ConsoleLog, OneLineWithShortenedFileAndFunction) {
    XLoggerInfo info{};
    info.level = LevelWarn;
    info.tag = "VornRoute";
    info.filename = "/src/launcher/main.cc";
    info.func_name = "int RunMain(int, char**)";
    info.line = 321;
    EXPECT_EQ(CaptureStderr([&] { ConsoleLog(&info, "hello"); }),
              "[W][VornRoute][main.cc, RunMain, 321][hello\n");
    info.tag = nullptr;
    EXPECT_EQ(CaptureStderr([&] { ConsoleLog(&info, "x"); }), "[W][][main.cc, RunMain, 321][x\n");
    EXPECT_EQ(CaptureStderr([&] {
                  ConsoleLog(nullptr, "x");
                  ConsoleLog(&info, nullptr);
              }),
              "");
}

TEST(LogInfoExtract, FileName) {
    EXPECT_STREQ(ExtractFileName("/a/b/c.src"), "c.src");
    EXPECT_STREQ(ExtractFileName("/a/b\\x.src"), "x.src");
    EXPECT_STREQ(ExtractFileName("a\\b/x.src"), "b/x.src");  // a backslash wins over a later slash
    EXPECT_STREQ(ExtractFileName("/a/b/"), "/a/b/");
    EXPECT_STREQ(ExtractFileName("plain"), "plain");
    EXPECT_STREQ(ExtractFileName(nullptr), "");
}

TEST(LogInfoExtract, FunctionName) {
    struct Case {
        const char* signature;
        int size;
        const char* expected;
    } cases[] = {
        {"int main(int, char**)", 128, "main"},
        {"-[Foo bar:baz:]", 128, "bar"},
        {"RunMain", 128, "RunMain"},
        {"RunMain", 4, "Run"},
        {"void Class::Method(int)", 128, "Method"},
        {"f(int)", 128, "f(int)"},
        {"void f(std::string)", 128, "void f(std::string)"},
    };
    for (const Case& c : cases) {
        char out[128];
        ExtractFunctionName(c.signature, out, c.size);
        EXPECT_STREQ(out, c.expected) << c.signature;
    }
    char untouched[4] = "abc";
    ExtractFunctionName(nullptr, untouched, sizeof(untouched));
    EXPECT_STREQ(untouched, "abc");
}

}  // namespace
