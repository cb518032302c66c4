// The flat interface and the records of the plug-in log.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LogTestSupport.h"
#include "plugins/framework/log/AutoFunLog.h"
#include "plugins/framework/log/PluginLog.h"
#include "plugins/framework/log/VornLog.h"
#include "testing/test_root.h"

using namespace pluginlog_test;

namespace {

// Gives each test a cleared error code and the log folder under the test root. The logger is
// global, so a test that leaves one open would hand it to the next; TearDown prevents that.
class PluginLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The code is a global that outlives both a logger and a test, so it has to be cleared
        // here.
        g_nLogErrNo = 0;
        folder = logFolder();
    }
    void TearDown() override {
        // A failed ASSERT returns from the test body before its own UninitLog, which leaves a
        // logger to remove here. After a normal end there is none.
        if (getVornLog() != nullptr) UninitLog();
    }
    // Opens the global logger and returns InitLog's result, 1 on success. With the default
    // threshold, records of level 2 and above reach the file and levels 0 and 1 do not.
    int open(LOG_LEVEL level = LOG_INFO) {
        return InitLog(folder.c_str(), "VornTestView", 0.8f, 524288000, level);
    }

    std::string folder;
};

// One step of a scenario: the call, its result and the code GetLogErr gives after it.
struct Step {
    // Names the step in the failure message, since all steps fail at the same two lines of
    // runSteps.
    const char* what;
    // Returning long lets one table hold calls with different result types, such as counts, levels
    // and success flags.
    std::function<long()> call;
    long result;
    uint32_t error;
};

// Runs the steps in order against the one global logger, so a step's expected values depend on the
// steps before it. The call and GetLogErr are separate statements, which guarantees that the code
// is read after the call. A mismatch does not stop the later steps.
void runSteps(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.call(), step.result);
        EXPECT_EQ(GetLogErr(), step.error) << std::hex << GetLogErr();
    }
}

// Logs one fixed record. With an open logger the result is 1 even when the level is below the
// threshold, so it shows that the call was accepted, not that a line was written.
int trace(long level = 2) { return TraceToFile("PluginView", "PluginView.cpp", 1, level, "text %d", 1); }

// Follows the codes from no logger at all, through InitLog calls that fail, to removal. A failed
// InitLog still leaves a logger object without a sink: logging through it gives
// VORNLOG_ERR_NOT_INIT, and it has to be removed with UninitLog, which returns 0 for it. Only the
// UninitLog after that finds no logger.
TEST_F(PluginLogTest, ErrorCodesWithoutOrBeforeALogger) {
    // Three names that are too long in different ways: the module alone, the folder alone, and
    // folder plus file name. For the last, a folder of 50 characters gets "/" and 199 'n', 250 in
    // all, and "/VornTestView_" alone adds 14 to reach 264. The log folder must be shorter than
    // 250 characters, or the count of 'n' wraps around.
    std::string longName(VORNLOG_PATH_SIZE, 'm');
    std::string longDir = folder + "/" + std::string(VORNLOG_PATH_SIZE, 'd');
    // A folder that fits, but not with the file name after it.
    std::string nearlyFull = folder + "/" + std::string(250 - folder.size() - 1, 'n');
    char buffer[VORNLOG_PATH_SIZE];
    // The order of the rows matters: the first five need that no logger exists yet, and the last
    // four look at what the failed InitLog just before them left behind.
    runSteps({
        {"TraceToFile before InitLog", [] { return trace(); }, 0, VORNLOG_ERR_NOT_INIT},
        {"GetCurLogLevel without a logger", [] { return GetCurLogLevel(); }, 6, VORNLOG_ERR_NOT_INIT},
        {"SetLogLevel without a logger", [] { return SetLogLevel(LOG_INFO); }, 0, VORNLOG_ERR_NOT_INIT},
        {"GetLogFileName without a logger", [&] { return GetLogFileName(buffer); }, 0, VORNLOG_ERR_NOT_INIT},
        {"UninitLog without a logger", [] { return UninitLog(); }, 0, VORNLOG_ERR_NOT_INIT},
        {"InitLog null folder", [] { return InitLog(nullptr, "m", 0.8f, 1, LOG_INFO); }, 0,
         VORNLOG_ERR_INVALID_ARG},
        {"InitLog null module", [&] { return InitLog(folder.c_str(), nullptr, 0.8f, 1, LOG_INFO); }, 0,
         VORNLOG_ERR_INVALID_ARG},
        {"InitLog empty folder", [] { return InitLog("", "m", 0.8f, 1, LOG_INFO); }, 0,
         VORNLOG_ERR_EMPTY_DIR},
        {"TraceToFile after the failed InitLog", [] { return trace(); }, 0, VORNLOG_ERR_NOT_INIT},
        {"SetLogLevel on a logger without a sink", [] { return SetLogLevel(LOG_INFO); }, 0,
         VORNLOG_ERR_NOT_INIT},
        {"InitLog module of 260 bytes",
         [&] { return InitLog(folder.c_str(), longName.c_str(), 0.8f, 1, LOG_INFO); }, 0,
         VORNLOG_ERR_INVALID_ARG},
        {"InitLog folder of 260 bytes or more",
         [&] { return InitLog(longDir.c_str(), "m", 0.8f, 1, LOG_INFO); }, 0, VORNLOG_ERR_INVALID_ARG},
        // The failed logger's code goes with it; g_nLogErrNo still holds its last code.
        {"InitLog whose file path would not fit",
         [&] { return InitLog(nearlyFull.c_str(), "VornTestView", 0.8f, 1, LOG_INFO); }, 0,
         VORNLOG_ERR_INVALID_ARG},
        {"no stored path", [&] { return GetLogFileName(buffer) == 1 && buffer[0] == '\0' ? 1 : 0; }, 1,
         VORNLOG_ERR_INVALID_ARG},
        {"UninitLog of the logger that failed", [] { return UninitLog(); }, 0, VORNLOG_ERR_INVALID_ARG},
        {"UninitLog a second time", [] { return UninitLog(); }, 0, VORNLOG_ERR_NOT_INIT},
        {"getVornLog after UninitLog", [] { return getVornLog() == nullptr ? 1 : 0; }, 1,
         VORNLOG_ERR_NOT_INIT},
    });
    // Nothing was created for the refused names.
    struct stat status;
    EXPECT_NE(stat(longDir.c_str(), &status), 0);
}

// Follows the codes while a logger is open. A code stays until another failure replaces it or
// InitLog makes a new logger, so several successful steps here expect the code of an earlier
// refusal.
TEST_F(PluginLogTest, ErrorCodesOfAnOpenLogger) {
    // The check is on the base name, so "src/" does not count; the rest is 260 'f' and ".cc", 263
    // characters.
    std::string longBase = "src/" + std::string(VORNLOG_PATH_SIZE, 'f') + ".cc";
    runSteps({
        {"InitLog", [&] { return open(); }, 1, 0},
        {"TraceToFile", [] { return trace(); }, 1, 0},
        {"TraceToFile below the threshold", [] { return trace(1); }, 1, 0},
        {"TraceToFile null module", [] { return TraceToFile(nullptr, "f.cc", 1, 2, "x"); }, 0,
         VORNLOG_ERR_INVALID_ARG},
        {"success does not clear the code", [] { return trace(); }, 1, VORNLOG_ERR_INVALID_ARG},
        {"TraceToFile null file", [] { return TraceToFile("m", nullptr, 1, 2, "x"); }, 0,
         VORNLOG_ERR_INVALID_ARG},
        {"TraceToFileInStream null text", [] { return TraceToFileInStream("m", "f.cc", 1, 2, nullptr); }, 0,
         VORNLOG_ERR_INVALID_ARG},
        {"GetLogFileName null buffer", [] { return GetLogFileName(nullptr); }, 0, VORNLOG_ERR_INVALID_ARG},
        {"TraceToFile base name of 260 bytes", [&] { return TraceToFile("m", longBase.c_str(), 1, 2, "x"); },
         0, VORNLOG_ERR_INVALID_ARG},
        {"SetLogLevel 7", [] { return SetLogLevel(static_cast<LOG_LEVEL>(7)); }, 0,
         VORNLOG_ERR_INVALID_LEVEL},
        {"SetLogLevel -1", [] { return SetLogLevel(static_cast<LOG_LEVEL>(-1)); }, 0,
         VORNLOG_ERR_INVALID_LEVEL},
        {"GetCurLogLevel keeps 2", [] { return GetCurLogLevel(); }, 2, VORNLOG_ERR_INVALID_LEVEL},
        {"InitLog again replaces the logger", [&] { return open(); }, 1, 0},
        {"Init of an initialised logger",
         [] {
             // The configuration is all zeros, yet the expected code is the one for a logger that
             // is already initialised.
             LogConfig config = {};
             return getVornLog()->Init(&config, "m") ? 1 : 0;
         },
         0, VORNLOG_ERR_ALREADY_INIT},
        {"UninitLog", [] { return UninitLog(); }, 1, 0},
        {"UninitLog twice", [] { return UninitLog(); }, 0, VORNLOG_ERR_NOT_INIT},
    });
}

// Level 7 fails after the sink was made; the sink must not stay on the core,
// or a later logger's file would get a copy of every record, unfiltered.
TEST_F(PluginLogTest, FailedLevelCheckLeavesNoSinkBehind) {
    // A folder of its own, so that files from a leftover sink could not be mixed up with those of
    // the second logger.
    std::string orphanFolder = vorn::testing::root() + "/orphan/logs";
    EXPECT_EQ(InitLog(orphanFolder.c_str(), "Orphan", 0.8f, 1, static_cast<LOG_LEVEL>(7)), 0);
    EXPECT_EQ(GetLogErr(), VORNLOG_ERR_INVALID_LEVEL);
    EXPECT_EQ(GetCurLogLevel(), 7);  // the configuration is copied before the check
    // The logger object still exists and answers GetCurLogLevel, but without a sink it takes no
    // records.
    EXPECT_EQ(trace(), 0);
    EXPECT_EQ(GetLogErr(), VORNLOG_ERR_NOT_INIT);

    ASSERT_EQ(open(), 1);
    // This record is below the threshold of 2. A leftover sink that does not filter would let it
    // through, which is why the test sends it along with one that passes.
    EXPECT_EQ(TraceToFile("PluginView", "a.cc", 1, 1, "debug record"), 1);
    EXPECT_EQ(TraceToFile("PluginView", "a.cc", 2, 2, "info record"), 1);
    // The path has to be fetched while the logger exists; after UninitLog, GetLogFileName fails.
    std::string file = firstFile(storedPath());
    ASSERT_EQ(UninitLog(), 1);

    // Holds both when the folder was never made and when it was made but has no files.
    EXPECT_TRUE(entries(orphanFolder).empty());
    std::vector<std::string> lines = readLines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("info record"), std::string::npos);
}

// Checks the layout of a record: date, time, level, process id, thread id, module, base name with
// line number, and text. A module with a space, comma or quote is quoted with its inner quotes
// doubled, as in CSV, unless it already stands in quotes. The base name starts after the last
// slash or backslash, so "C:\src\win\Pane.cpp" becomes Pane.cpp.
TEST_F(PluginLogTest, RecordLines) {
    ASSERT_EQ(open(), 1);
    struct Case {
        const char* module;
        const char* file;
        unsigned line;
        // Only the low 32 bits count: 0x100000002 becomes 2 and is logged as info. A negative
        // level is below the threshold, and a level without a name, such as 9, is written as its
        // number.
        long level;
        const char* message;
        const char* level_name;  // null: the level filter rejects the record
        const char* text;        // the record text after the thread id
    } cases[] = {
        {"PluginView", "/src/plugins/PluginView.cpp", 12, 2, "Zoze setInstance 3", "info",
         "PluginView PluginView.cpp:12 Zoze setInstance 3"},
        {"Plug in", "view.cc", 7, 3, "a, \"b\" c", "warning", "\"Plug in\" view.cc:7 a, \"b\" c"},
        {"a,b", "C:\\src\\win\\Pane.cpp", 8, 4, "m", "error", "\"a,b\" Pane.cpp:8 m"},
        {"say \"hi\"", "x/y/z.mm", 9, 5, "m", "emerg", "\"say \"\"hi\"\"\" z.mm:9 m"},
        {"\"ready\"", "z.mm", 10, 6, "m", "none", "\"ready\" z.mm:10 m"},
        {"", "z.mm", 11, 2, "m", "info", " z.mm:11 m"},
        {"PluginView", "z.mm", 12, 1, "rejected", nullptr, nullptr},
        {"PluginView", "z.mm", 13, 0, "rejected", nullptr, nullptr},
        {"PluginView", "z.mm", 14, -1, "rejected", nullptr, nullptr},
        {"PluginView", "z.mm", 4294967295u, 9, "nine", "9", "PluginView z.mm:4294967295 nine"},
        {"PluginView", "z.mm", 15, 0x100000002L, "low 32 bits", "info", "PluginView z.mm:15 low 32 bits"},
    };
    // The message goes through "%s", so it is never read as a format. Rejected records return 1
    // too.
    for (const Case& c : cases) EXPECT_EQ(TraceToFile(c.module, c.file, c.line, c.level, "%s", c.message), 1);
    // This call takes finished text, not a format, so the "%" signs must come out unchanged.
    EXPECT_EQ(TraceToFileInStream("Plug in", "dir\\s.cc", 3, 2, "100% as it comes %d"), 1);
    EXPECT_EQ(TraceErrorReport(0x82010197, "PluginView", "e.cc", 5), 1);
    { AutoFunLog scope("doWork", "/src/work.cc", 21); }
    EXPECT_EQ(TraceToFile("PluginView", "n.cc", 1, 2, "ends in a line feed\n"), 1);
    EXPECT_EQ(TraceToFile("PluginView", "n.cc", 2, 2, "after"), 1);
    std::string file = firstFile(storedPath());
    ASSERT_EQ(UninitLog(), 1);

    std::vector<std::string> expected;
    for (const Case& c : cases) {
        // Three of the eleven cases are rejected, so eight lines are expected from the table.
        if (c.level_name != nullptr) expected.push_back(std::string(c.level_name) + " " + c.text);
    }
    expected.push_back("info \"Plug in\" s.cc:3 100% as it comes %d");
    expected.push_back("error PluginView e.cc:5 Error 0x82010197.");
    // The AutoFunLog lives in a block of its own, so its destructor writes the exit record right
    // after the entry record. Both carry the line given to the constructor.
    expected.push_back("info Unknown work.cc:21 >>>>>>>>>> Enter Function: doWork.");
    expected.push_back("info Unknown work.cc:21 <<<<<<<<<< Exit Function: doWork.");
    expected.push_back("info PluginView n.cc:1 ends in a line feed");

    // Group 6 is the level, 7 the process id, 8 the thread id, and 9 everything from the module
    // on. The fixed widths of the two hexadecimal fields keep the open-ended groups around them
    // from matching too much.
    const std::regex head(
        R"(^(\d{8}) (\d{2}):(\d{2}):(\d{2})\.(\d{6}) (.*) (0x[0-9a-f]{8}) (0x[0-9a-f]{16}) (.*)$)");
    std::vector<std::string> lines = readLines(file);
    // Thirteen expected lines, then the empty line and the record "after", make fifteen.
    ASSERT_EQ(lines.size(), expected.size() + 2);
    for (size_t i = 0; i < expected.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, head)) << lines[i];
        // An empty module still leaves its separating space, so that case compares as "info", two
        // spaces and "z.mm:11 m".
        EXPECT_EQ(m[6].str() + " " + m[9].str(), expected[i]);
        EXPECT_EQ(std::stoul(m[7].str(), nullptr, 16), static_cast<unsigned long>(getpid()));
    }
    // A message that ends in a line feed is followed by an empty line: the
    // backend adds its own line feed to every record.
    EXPECT_EQ(lines[expected.size()], "");
    std::smatch m;
    // The record after the empty line has its full head again.
    ASSERT_TRUE(std::regex_match(lines[expected.size() + 1], m, head));
    EXPECT_EQ(m[6].str() + " " + m[9].str(), "info PluginView n.cc:2 after");
}

// SetLogLevel acts on the open logger at once: the same file first refuses a warning under
// LOG_ERROR and then takes a level 0 record under LOG_DEFAULT.
TEST_F(PluginLogTest, LevelChangesTakeEffect) {
    ASSERT_EQ(open(LOG_ERROR), 1);
    EXPECT_EQ(TraceToFile("m", "f.cc", 1, 3, "warning hidden"), 1);
    EXPECT_EQ(SetLogLevel(LOG_DEFAULT), 1);
    EXPECT_EQ(GetCurLogLevel(), LOG_DEFAULT);
    EXPECT_EQ(TraceToFile("m", "f.cc", 2, 0, "trace shown"), 1);
    std::string file = firstFile(storedPath());
    ASSERT_EQ(UninitLog(), 1);
    std::vector<std::string> lines = readLines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(lines[0], std::regex(".* trace 0x[0-9a-f]+ 0x[0-9a-f]+ m f.cc:2 trace shown")))
        << lines[0];
}

// The echo to standard error depends on the module list and not on the threshold, so the level 1
// record appears although the file refuses it. The echo adds a full stop and a line feed to the
// text, and shows a level without a name as LOG_UNKNOWN.
TEST_F(PluginLogTest, ConsoleEchoOfListedModules) {
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(AddModuleConsoleLog("PluginView"), 1);
    // A module that is already listed is refused with 0, as is null, and the later output shows
    // that it is echoed once per record.
    EXPECT_EQ(AddModuleConsoleLog("PluginView"), 0);
    EXPECT_EQ(AddModuleConsoleLog(nullptr), 0);
    ::testing::internal::CaptureStderr();
    TraceToFile("PluginView", "v.cc", 1, 9, "nine %d", 9);
    TraceToFile("PluginView", "v.cc", 2, 1, "below the threshold");
    TraceToFile("Other", "v.cc", 3, 2, "not listed");
    TraceToFileInStream("PluginView", "v.cc", 4, 2, "stream has no echo");
    // TDebug needs no module and no listing; a null format prints nothing.
    TDebug("debug %s", "text");
    TDebug(nullptr);
    std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(console,
              "LOG_UNKNOWN: PluginView v.cc:1 nine 9.\n"
              "LOG_DEBUG: PluginView v.cc:2 below the threshold.\n"
              "LOG_DEBUG: debug text.\n");
}

// The console sink takes every record of the bundle, whatever its level.
TEST_F(PluginLogTest, ConsoleSinkWritesToTheStandardLog) {
    ASSERT_EQ(open(), 1);
    ASSERT_TRUE(getVornLog()->ConfigLogToConsoleSink());
    ::testing::internal::CaptureStderr();
    // Level 1 is below the file's threshold of 2, so this line can come only from the console
    // sink.
    EXPECT_EQ(TraceToFile("PluginView", "c.cc", 1, 1, "to the console"), 1);
    std::string console = ::testing::internal::GetCapturedStderr();
    // The console layout has no process id and no thread id.
    EXPECT_TRUE(std::regex_match(
        console, std::regex(R"(\d{8} \d{2}:\d{2}:\d{2}\.\d{6} debug PluginView c.cc:1 to the console\n)")))
        << console;
    ASSERT_EQ(UninitLog(), 1);  // detaches the console sink too
}

// Records of several threads come out whole, one line each.
TEST_F(PluginLogTest, ThreadsWriteWholeLines) {
    ASSERT_EQ(open(), 1);
    const int kThreads = 4, kRecords = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run. It is sent
        // both as the line number and in the text, so the two halves of a line can be compared.
        threads.emplace_back([t] {
            for (int i = 0; i < kRecords; ++i)
                TraceToFile("PluginView", "t.cc", t, 2, "thread %d record %d", t, i);
        });
    }
    // All threads must have finished before UninitLog takes the logger away.
    for (std::thread& thread : threads) thread.join();
    std::string file = firstFile(storedPath());
    ASSERT_EQ(UninitLog(), 1);
    std::vector<std::string> lines = readLines(file);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kRecords));
    std::vector<int> next(kThreads, 0);
    // The thread number is matched as one digit, so kThreads can be at most 10.
    const std::regex line(
        R"(.* info 0x[0-9a-f]{8} 0x[0-9a-f]{16} PluginView t.cc:(\d) thread (\d) record (\d+))");
    for (const std::string& text : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        int t = std::stoi(m[2].str());
        EXPECT_EQ(std::stoi(m[1].str()), t);
        EXPECT_EQ(std::stoi(m[3].str()), next[t]++);  // each thread's records in its order
    }
}

// The stored path is fixed when the logger opens. GenerateLogFileName builds another path from the
// same folder and module without switching the logger to it.
TEST_F(PluginLogTest, StoredPathNamesModuleAndStartTime) {
    ASSERT_EQ(open(), 1);
    std::string stored = storedPath();
    EXPECT_TRUE(std::regex_match(
        stored, std::regex(folder + R"(/VornTestView_\d{4}-\d{2}-\d{2}\[\d{2}-\d{2}-\d{2}-\d{3}\]\.log)")))
        << stored;
    char fresh[VORNLOG_PATH_SIZE] = {};
    EXPECT_EQ(GenerateLogFileName(fresh), 1);
    // "/VornTestView_" has 14 characters. The rest is the time, which may differ from the stored
    // path, so it is not compared.
    EXPECT_EQ(std::string(fresh).substr(0, folder.size() + 14), folder + "/VornTestView_");
    EXPECT_EQ(storedPath(), stored);  // the logger is not changed
    EXPECT_EQ(trace(), 1);
    // The one entry is the first file of the stored path, so the generated name created nothing.
    // The + 1 skips the slash after the folder. This holds only if no other test has left files in
    // the folder.
    EXPECT_EQ(entries(folder), std::vector<std::string>{firstFile(stored).substr(folder.size() + 1)});
}

}  // namespace
