/*
 * Drives the appender through its public calls and the xlogger macros, then decodes the day file
 * with vorn::logreader and checks the lines, their order and the bytes on disk. A fixture gives a
 * test its folder and name prefix, and its teardown closes the appender and puts back clocks and
 * file state, which are shared by the whole process. In asynchronous mode lines reach the file on
 * the worker's time, so a test flushes, closes or polls before it looks. Tests about dates and
 * ages swap in g_now and g_tick as the clocks. Others plant links, foreign files or a handmade
 * buffer file before the open and check what became of them.
 */
#include "log/src/appender.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "log/crypt/log_crypt.h"
#include "log/src/appender_testing.h"
#include "log/src/log_clock.h"
#include "log/src/log_reader.h"
#include "testing/test_root.h"
#include "xlogger/xlogger.h"

// posix_spawn takes the environment as an argument; the crash child is given this process's own.
extern char** environ;

namespace {

// The size of the buffer file, 150 * 1024 bytes. The thresholds the tests aim at follow from it: a
// third is 51200 bytes, four fifths are 122880.
const size_t kBufferLength = 153600;

// Takes the date in local time: prefix "p" on 21 October 2019 gives p_20191021.xlog. What follows
// the prefix is 14 characters, so a prefix of up to 49 fits the 64 bytes with the terminator;
// snprintf would cut a longer name.
std::string DayName(const std::string& prefix, time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[64];
    snprintf(buf, sizeof(buf), "%s_%d%02d%02d.xlog", prefix.c_str(), 1900 + tm.tm_year, 1 + tm.tm_mon,
             tm.tm_mday);
    return buf;
}

// Polls every 2 ms. The deadline is on the steady clock, so a test that moves g_now or g_tick does
// not change how long this waits.
bool WaitFor(const std::function<bool()>& cond, int seconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more look after the deadline, as the condition may have come true during the last sleep.
    return cond();
}

// compare() clips to the length of s, so an s shorter than p compares unequal and needs no check
// of its own.
bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool EndsWith(const std::string& s, const std::string& p) {
    // The size check has to come first: with an s shorter than p the unsigned subtraction would
    // wrap round.
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// Index of the first line at or after `from` that contains `text`; -1 when none.
int Find(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (size_t i = size_t(from); i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return int(i);
    return -1;
}

// A settable wall clock and monotonic clock for the file side.
std::atomic<time_t> g_now{0};
// Counts milliseconds, while g_now counts seconds: a step of 2 s is 2 on g_now and 2000 here.
std::atomic<uint64_t> g_tick{0};
// SetForTesting is handed the addresses of these two functions, so the values they read have to be
// globals.
time_t FakeNow() { return g_now.load(); }
uint64_t FakeTick() { return g_tick.load(); }

// dir and prefix are plain members so that a test can change them before Open; DayPath and Lines
// then follow the new values.
class AppenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        xlogger_SetLevel(LevelInfo);
        appender_set_console_log(false);
        appender_testing_reset_file_state();
        dir = vorn::testing::makeDir("logs");
    }
    // Closes while the test's clocks are still in place, so that the closing lines are dated by
    // them. It also covers a test that left early on a failed ASSERT; for a test that closed by
    // itself this is a second close.
    void TearDown() override {
        appender_close();
        xlog_clock::SetForTesting(nullptr, nullptr);
        appender_testing_reset_file_state();
    }

    void Open(TAppenderMode mode = AppenderAsync, const char* key = "", bool compress = false) {
        appender_open(mode, dir.c_str(), prefix.c_str(), key, compress);
    }
    // The default time is the real clock, read anew at each call, not g_now. A test that moves
    // g_now away from the present has to pass the time it means.
    std::string DayPath(time_t t = time(nullptr)) const { return dir + "/" + DayName(prefix, t); }
    // Decodes the whole file without a key at each call. A file that is not there yet gives an
    // empty list, which lets callers poll for it.
    std::vector<std::string> Lines(time_t t = time(nullptr)) const {
        return vorn::logreader::ReadLogLines(DayPath(t));
    }
    // A block caught half written decodes as damage, so its line is simply not found until a later
    // poll.
    bool WaitForLine(const std::string& text, time_t t = time(nullptr)) {
        return WaitFor([&] { return Find(Lines(t), text) >= 0; });
    }
    // Opens and waits until the open banner is in the file.
    void OpenAndSettle(time_t t = time(nullptr)) {
        Open();
        appender_flush();
        // With the banner in the file it is out of the buffer, which matters to the tests that
        // count bytes towards a threshold.
        ASSERT_TRUE(WaitForLine("log appender mode:", t));
    }

    std::string dir;
    std::string prefix = "p";
};

TEST_F(AppenderTest, OpenBannerCleanCloseAndSecondOpen) {
    Open();
    appender_flush_sync();
    xinfo2("Tag", "hello %0", 7);
    appender_flush_sync();
    Open();  // already open: one line, nothing else changes
    appender_close();

    std::vector<std::string> lines = Lines();
    const char* expected[] = {"^^^^^^^^^^",
                              "del time out files time: ",
                              "get mmap time: ",
                              "URL: ",
                              "PATH: master",
                              "REVISION: e8b5773",
                              "BUILD_TIME: 2018-10-27 17:24:00",
                              "BUILD_JOB: ",
                              "log appender mode:0, use mmap:1"};
    // Each search starts behind the previous match, so the texts have to come in this order,
    // though other lines may stand between them.
    int at = -1;
    for (const char* prefix_text : expected) {
        int next = -1;
        for (size_t i = size_t(at + 1); i < lines.size(); ++i)
            if (lines[i].find(prefix_text) != std::string::npos) {
                next = int(i);
                break;
            }
        ASSERT_GT(next, at) << prefix_text;
        at = next;
    }
    EXPECT_TRUE(StartsWith(lines[0], "^^^^^^^^^^")) << lines[0];
    EXPECT_TRUE(EndsWith(lines[0], "]")) << lines[0];
    // The notice of the second open has no line break of its own.
    EXPECT_EQ(Find(lines, "appender has already been opened. _dir:" + dir + " _nameprefix:p$$$$$$$$$$"),
              int(lines.size()) - 1);
    int hello = Find(lines, "[Tag][");
    ASSERT_GT(hello, at);
    EXPECT_TRUE(StartsWith(lines[size_t(hello)], "[I]["));
    EXPECT_TRUE(EndsWith(lines[size_t(hello)], "][hello 7"));

    auto r = vorn::logreader::ReadLogFile(DayPath());
    EXPECT_TRUE(r.errors.empty());
    for (const auto& b : r.blocks) {
        // Opened with neither key nor compression, the log has to consist of 0x08 blocks with
        // sequence number 0, and their text reads back without a key.
        EXPECT_EQ(b.start, 0x08);
        EXPECT_EQ(b.seq, 0);
    }
    // After a clean close the buffer file keeps its full size but holds zeros alone, so there are
    // no lines in it for the next open to recover.
    std::string buffer = vorn::testing::readFile(dir + "/p.mmap2");
    EXPECT_EQ(buffer, std::string(kBufferLength, '\0'));
}

TEST_F(AppenderTest, CloseRightAfterABurstKeepsEveryLineAndTheEndMarker) {
    for (int round = 0; round < 10; ++round) {
        Open();
        for (int i = 0; i < 600; ++i)
            xinfo2("Burst", "round %0 line %1 .................................", round, i);
        appender_close();
        std::vector<std::string> lines = Lines();
        std::string tag = "round " + std::to_string(round) + " line ";
        int begin = Find(lines, tag + "0 ");
        ASSERT_GE(begin, 0) << "round " << round;
        // A line that met a buffer four fifths full is replaced by a notice.
        int count = 0, notices = 0;
        for (size_t i = size_t(begin); i < lines.size(); ++i) {
            count += lines[i].find(tag) != std::string::npos;
            notices += StartsWith(lines[i], "[F][ sg_buffer_async.Length() >= ");
        }
        // Each of the 600 calls has to leave a trace, either its own line or the notice in its
        // place; a line lost silently makes the sum fall short.
        EXPECT_EQ(count + notices, 600) << "round " << round;
        EXPECT_GE(count, 1);
        // The end marker has to come last: the close writes out the burst before it signs off.
        EXPECT_TRUE(StartsWith(lines.back(), "$$$$$$$$$$")) << "round " << round;
    }
}

TEST_F(AppenderTest, LinesOfManyThreadsArriveOnceAndWhole) {
    Open();
    const int kThreads = 8, kLines = 400, kRound = 50;
    // Rounds of about 76 KB, each written out after it: the worker takes
    // blocks while the threads log, and the buffer never reaches four fifths
    // however slowly the worker runs.
    for (int round = 0; round < kLines / kRound; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t, round] {
                // Round 3 logs i from 150 to 199. A thread's numbers rise over all rounds, which
                // the order check below builds on, although each round starts new threads.
                for (int i = round * kRound; i < (round + 1) * kRound; ++i)
                    xinfo2("MT", "t%0 i%1 %2", t, i, std::string(size_t((i * 7 + t) % 200), char('a' + t)));
            });
        for (auto& th : threads) th.join();
        // Comes after the joins, so the whole round is in the file and the next one starts with an
        // emptied buffer.
        appender_flush_sync();
    }
    appender_close();

    // A line that met a buffer four fifths full is replaced by one notice;
    // every other line is there once, whole and in its thread's order.
    std::map<std::string, int> seen;
    std::vector<int> last(kThreads, -1);
    int notices = 0;
    for (const std::string& l : Lines()) {
        if (StartsWith(l, "[F][ sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5")) ++notices;
        size_t body = l.find("[MT][");
        if (body == std::string::npos) continue;
        // The padding is letters alone, so the last "][" in the line is the one right before the
        // message.
        size_t text = l.rfind("][");
        std::string msg = l.substr(text + 2);
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(msg.c_str(), "t%d i%d", &t, &i), 2) << l;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // Rebuilds the message from the two numbers read out of it: t 2 and i 30 give (210 + 2) %
        // 200 = 12 letters 'c'. A line mixed with another thread's bytes, or cut short, would
        // differ.
        std::string expect = "t" + std::to_string(t) + " i" + std::to_string(i) + " " +
                             std::string(size_t((i * 7 + t) % 200), char('a' + t));
        EXPECT_EQ(msg, expect);
        // Greater, not greater by one: a line replaced by a notice leaves a gap in its thread's
        // numbers.
        EXPECT_GT(i, last[size_t(t)]) << "thread " << t << " out of order";
        last[size_t(t)] = i;
        ++seen[msg];
    }
    // The map counts distinct messages, so together with the notices they have to make 8 * 400 =
    // 3200. A message written twice does not raise its size; the loop below catches that.
    EXPECT_EQ(seen.size() + size_t(notices), size_t(kThreads * kLines));
    for (const auto& [msg, n] : seen) EXPECT_EQ(n, 1) << msg;
}

TEST_F(AppenderTest, SigkillLeavesEveryLineForTheNextOpen) {
    const int kCount = 3000;  // several blocks reach the file before the kill
    std::string child = vorn::testing::executableDir() + "/log_crash_child";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, where its "ready" line is
    // expected.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string count = std::to_string(kCount);
    char* argv[] = {const_cast<char*>(child.c_str()), const_cast<char*>(dir.c_str()),
                    const_cast<char*>(prefix.c_str()), const_cast<char*>(count.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, child.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end: otherwise the read below would block for good
    // if the child died before it wrote, instead of returning 0 at the end of the stream.
    close(out[1]);
    char ready[16] = {0};
    ASSERT_GT(read(out[0], ready, sizeof(ready) - 1), 0);
    close(out[0]);
    EXPECT_STREQ(ready, "ready\n");
    // SIGKILL cannot be caught, so no closing code runs in the child. Lines it had not yet written
    // to the day file can come back from the buffer file alone.
    kill(pid, SIGKILL);
    int status = 0;
    // Waits until the child is gone before this process opens the same log; the status then shows
    // that the signal ended it, not an exit of its own.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    Open();
    appender_close();
    std::vector<std::string> lines = Lines();
    int begin = Find(lines, "~~~~~ begin of mmap ~~~~~");
    int end = Find(lines, "~~~~~ end of mmap ~~~~~");
    ASSERT_GE(begin, 0);
    ASSERT_GT(end, begin);
    int at = -1;
    for (int i = 0; i < kCount; ++i) {
        int found = Find(lines, "][crash line " + std::to_string(i) + " padding", at + 1);
        ASSERT_GT(found, at) << "line " << i;
        at = found;
    }
    // The last line lies between the two markers, so it was recovered from the buffer file and not
    // written by the child.
    EXPECT_GT(at, begin);
    EXPECT_LT(at, end);
    EXPECT_EQ(Find(lines, "][crash line ", at + 1), -1);  // no line twice
    EXPECT_GE(Find(lines, "log appender mode:0, use mmap:1", end), end);
}

TEST_F(AppenderTest, FatalLineWakesTheWorker) {
    OpenAndSettle();
    // There is no flush in this test: the quiet line is far too short to wake the worker by size,
    // and goes out along with the fatal one.
    xinfo2("W", "quiet line");
    xfatal2("W", "loud line");
    EXPECT_TRUE(WaitForLine("][loud line"));
    EXPECT_GE(Find(Lines(), "][quiet line"), 0);
}

TEST_F(AppenderTest, NestedLineBecomesANoticeAheadOfTheThreadsNextLine) {
    OpenAndSettle();
    // Runs the lambda as if the appender were in the middle of taking a line, so its line counts
    // as a recursive call. It is set aside and goes out with this thread's next line.
    appender_testing_inside_sink([] { xinfo2("N", "nested line"); });
    xinfo2("N", "next line");
    appender_close();

    // The notice line, then the nested text unchanged, with the next line behind it.
    std::vector<std::string> lines = Lines();
    int notice = Find(lines, "Recursive calls");
    ASSERT_GE(notice, 0);
    EXPECT_TRUE(StartsWith(lines[size_t(notice)], "[F][")) << lines[size_t(notice)];
    EXPECT_TRUE(EndsWith(lines[size_t(notice)], "][ERROR!!! xlogger_appender Recursive calls!!!, count:2"))
        << lines[size_t(notice)];
    ASSERT_LT(size_t(notice) + 1, lines.size());
    // The nested text gets no line break, so the next line's own prefix follows it directly.
    EXPECT_TRUE(StartsWith(lines[size_t(notice) + 1], "nested line[I][")) << lines[size_t(notice) + 1];
    EXPECT_TRUE(EndsWith(lines[size_t(notice) + 1], "][next line"));
    EXPECT_EQ(Find(lines, "Recursive calls", notice + 1), -1);
    EXPECT_EQ(Find(lines, "nested line", notice + 2), -1);
}

TEST_F(AppenderTest, WorkerWakesAt51200Bytes) {
    OpenAndSettle();
    // The length suits both halves of the test. 100 lines of under 480 bytes stay below 48000, and
    // 140 lines hold 140 * 380 = 53200 bytes of padding alone, past 51200 however long the line
    // prefix is.
    std::string pad(380, 'x');
    int i = 0;
    // 100 lines of under 480 bytes stay below a third of the buffer: they
    // stay in the buffer file.
    for (; i < 100; ++i) xinfo2("W", "below %0 %1", i, pad);
    EXPECT_EQ(Find(Lines(), "][below "), -1);
    // Without compression or a key the text lies readable in the buffer file, which shows that the
    // lines are held there and not lost.
    EXPECT_NE(vorn::testing::readFile(dir + "/p.mmap2").find("below 99 "), std::string::npos);
    // The line that crosses 51200 bytes wakes the worker, which takes them all.
    for (; i < 140; ++i) xinfo2("W", "below %0 %1", i, pad);
    EXPECT_TRUE(WaitForLine("][below 100 "));
}

TEST_F(AppenderTest, FourFifthsFullBufferTakesNoticesInstead) {
    OpenAndSettle();
    // With the worker held nothing empties the buffer, so how full it gets depends on the lines
    // alone and not on timing.
    appender_testing_hold_worker(true);
    std::string pad(1000, 'y');
    for (int i = 0; i < 140; ++i) xinfo2("W", "fill %0 %1", i, pad);
    appender_testing_hold_worker(false);
    ASSERT_TRUE(WaitForLine("[F][ sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5, len: "));
    ASSERT_TRUE(WaitForLine("][fill 100 "));
    std::vector<std::string> lines = Lines();
    // The 139 lines before it carry 139000 bytes of padding, more than the limit of 122880, so the
    // last line has to be turned away.
    EXPECT_EQ(Find(lines, "][fill 139 "), -1);
    // Afterwards lines are taken again.
    xfatal2("W", "after the notice");
    EXPECT_TRUE(WaitForLine("][after the notice"));
}

TEST_F(AppenderTest, SynchronousModeWritesEachLineAtOnce) {
    Open(AppenderSync);
    xinfo2("S", "at once");
    // Reads with no flush or wait in between: in this mode the line is in the file when the macro
    // returns.
    EXPECT_GE(Find(Lines(), "][at once"), 0);
    appender_flush_sync();  // nothing to do
    EXPECT_GE(Find(Lines(), "log appender mode:1, use mmap:1"), 0);
}

TEST_F(AppenderTest, DayChangeAndClockSetBack) {
    // 23:59:59 local time on some day.
    time_t base = time(nullptr) - 5 * 86400;
    struct tm tm;
    localtime_r(&base, &tm);
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    time_t before_midnight = mktime(&tm);
    g_now = before_midnight;
    g_tick = 5000000;
    // The clocks are set before the open, so that the banner already goes into the file of the
    // test's day.
    xlog_clock::SetForTesting(&FakeNow, &FakeTick);
    OpenAndSettle(before_midnight);

    xfatal2("D", "late line");
    ASSERT_TRUE(WaitForLine("][late line", before_midnight));

    g_now = before_midnight + 2;  // 00:00:01
    g_tick += 2000;
    xfatal2("D", "early line");
    ASSERT_TRUE(WaitForLine("][early line", before_midnight + 2));
    EXPECT_EQ(Find(Lines(before_midnight), "][early line"), -1);

    // The wall clock goes back an hour: the last file is kept.
    g_now = before_midnight + 2 - 3600;
    // The monotonic clock still moves forward while the wall clock goes back, as it would when
    // somebody sets the time.
    g_tick += 1000;
    xfatal2("D", "after set back");
    ASSERT_TRUE(WaitForLine("][after set back", before_midnight + 2));
    EXPECT_EQ(Find(Lines(before_midnight), "][after set back"), -1);
}

TEST_F(AppenderTest, WallClockRunningAheadOfTicksIsNoted) {
    time_t t0 = time(nullptr);
    g_now = t0;
    g_tick = 9000000;
    xlog_clock::SetForTesting(&FakeNow, &FakeTick);
    OpenAndSettle(t0);

    // 300 s more wall time than monotonic time: no note.
    g_now = t0 + 310;
    // The wall clock moved 310 s and this one 10000 ms, that is 10 s, which leaves a gap of
    // exactly 300 s.
    g_tick += 10000;
    xfatal2("C", "gap 300");
    ASSERT_TRUE(WaitForLine("][gap 300", t0 + 310));
    EXPECT_EQ(Find(Lines(t0 + 310), "[F][ last log file:"), -1);

    // 301 s more: the note comes first.
    g_now = t0 + 310 + 311;
    // 311 s against 10 s leaves 301 s. The note gives both differences in their own units, hence
    // time_diff:311 and tick_diff:10000.
    g_tick += 10000;
    xfatal2("C", "gap 301");
    ASSERT_TRUE(WaitForLine("][gap 301", t0 + 621));
    std::vector<std::string> lines = Lines(t0 + 621);
    int note = Find(lines, "[F][ last log file:" + DayPath(t0 + 310) + " from ");
    ASSERT_GE(note, 0);
    EXPECT_NE(lines[size_t(note)].find("time_diff:311, tick_diff:10000"), std::string::npos)
        << lines[size_t(note)];
    EXPECT_LT(note, Find(lines, "][gap 301"));
}

class ExpiryTest : public AppenderTest {
protected:
    static void SetAge(const std::string& path, time_t now, long age) {
        struct timespec times[2];
        // Sets the access and the modification time alike. With AT_SYMLINK_NOFOLLOW a link gets
        // the age itself and its target keeps its own.
        times[0].tv_sec = times[1].tv_sec = now - age;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    // lstat looks at the link itself, so a link counts as present whatever became of its target.
    static bool Exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
};

TEST_F(ExpiryTest, OldFilesGoLinksAreNotFollowedAndTheBufferFileStays) {
    time_t now = time(nullptr);
    // The clock stands still so that ages are exact to the second: with a running one, the file
    // aged 864000 s could slip over the limit before the expiry looks at it.
    g_now = now;
    g_tick = 1000000;
    xlog_clock::SetForTesting(&FakeNow, &FakeTick);
    namespace vt = vorn::testing;
    // now is the real time here, so the day file is today's.

    std::string old_file = vt::writeFile("logs/old.xlog", "x");
    std::string kept_file = vt::writeFile("logs/kept.xlog", "x");
    std::string old_dir = vt::makeDir("logs/20190101");
    std::string inner = vt::writeFile("logs/20190101/a.dump", "x");
    std::string deeper = vt::writeFile("logs/20190101/sub/b.dump", "x");
    std::string outside = vt::writeFile("outside/precious.xlog", "precious");
    std::string outside_dir = vt::root() + "/outside";
    // The target is old as well, so an expiry that went through the links would find it due and
    // remove it.
    SetAge(outside, now, 2000000);
    std::string file_link = dir + "/linked.xlog";
    std::string dir_link = dir + "/linkeddir";
    ASSERT_EQ(symlink(outside.c_str(), file_link.c_str()), 0);
    ASSERT_EQ(symlink(outside_dir.c_str(), dir_link.c_str()), 0);
    SetAge(file_link, now, 2000000);
    SetAge(dir_link, now, 2000000);
    // The two files stand on either side of the limit of 864000 s, which is 10 days: one second
    // more is expired, exactly the limit is kept.
    SetAge(old_file, now, 864001);
    SetAge(kept_file, now, 864000);
    SetAge(inner, now, 2000000);
    // The folder gets its age after the files are made, since creating an entry in it renews its
    // modification time.
    SetAge(old_dir, now, 2000000);

    // A buffer file left by a crash long ago, holding one line.
    std::string block(kBufferLength, '\0');
    std::string line = "line of a crash long ago\n";
    block[0] = 0x08;
    // The length field is four bytes, lowest first, from offset 5. The line has 25 bytes, so the
    // first byte is enough and the others stay zero.
    block[5] = char(line.size());
    // The payload starts at 73, right behind the header. Replacing as many bytes as are put in
    // keeps the block at the buffer's full size.
    block.replace(73, line.size(), line);
    std::string buffer_file = vt::writeFile("logs/p.mmap2", block);
    SetAge(buffer_file, now, 3000000);

    Open();
    appender_close();
    EXPECT_FALSE(Exists(old_file));
    EXPECT_TRUE(Exists(kept_file));
    EXPECT_TRUE(Exists(old_dir));
    EXPECT_FALSE(Exists(inner));
    // The old folder loses the file directly in it, but the clearing does not go down into its
    // subfolder, so this one stays.
    EXPECT_TRUE(Exists(deeper));
    EXPECT_TRUE(Exists(file_link));
    EXPECT_TRUE(Exists(dir_link));
    EXPECT_EQ(vt::readFile(outside), "precious");
    std::vector<std::string> lines = Lines();
    int recovered = Find(lines, "line of a crash long ago");
    EXPECT_GT(recovered, Find(lines, "~~~~~ begin of mmap ~~~~~"));
    EXPECT_LT(recovered, Find(lines, "~~~~~ end of mmap ~~~~~"));
}

// The expiry clears only the old folders that this process made: a folder
// another user keeps in the log folder (or renamed into it) stays as it is.
TEST_F(ExpiryTest, AnotherUsersOldFolderIsNotCleared) {
    const time_t now = time(nullptr);
    namespace vt = vorn::testing;
    const std::string theirs = vt::makeDir("logs/theirs");
    const std::string kept = vt::writeFile("logs/theirs/install.ini", "x");
    const std::string ours = vt::makeDir("logs/20190101");
    const std::string dump = vt::writeFile("logs/20190101/a.dump", "x");
    // Giving a folder to another uid takes root's privileges.
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    // Both folders and both files get the same age, so age cannot be what spares one of them.
    for (const std::string& path : {kept, dump, theirs, ours}) SetAge(path, now, 2000000);
    Open();
    appender_close();
    EXPECT_TRUE(Exists(kept));
    EXPECT_FALSE(Exists(dump));
}

// Root logging into a user's folder: once bound, the folder is reached only
// through its descriptor. A link swapped in for the folder afterwards takes
// no log file, buffer file or dump; everything goes on in the folder itself.
TEST_F(AppenderTest, BoundFolderIsUsedThroughItsDescriptorWhateverIsPutAtItsPath) {
    namespace vt = vorn::testing;
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    appender_bind_log_folder(dir.c_str(), fd);
    OpenAndSettle();
    const std::string moved = vt::root() + "/moved";
    const std::string elsewhere = vt::makeDir("elsewhere");
    // The descriptor stays with the folder through the rename, while the path leads to another
    // folder once the link is in place. From here on the two disagree.
    ASSERT_EQ(rename(dir.c_str(), moved.c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), dir.c_str()), 0);

    xinfo2("Bound", "line after the swap");
    appender_flush_sync();
    const char bytes[3] = {'a', 'b', 'c'};
    const std::string dumped = xlogger_dump(bytes, sizeof(bytes));
    appender_close();
    // The binding belongs to the process and not to the fixture, so it is taken back for the tests
    // that follow.
    appender_bind_log_folder(dir.c_str(), -1);

    int inElsewhere = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(elsewhere)) {
        ADD_FAILURE() << "written through the link: " << entry.path();
        ++inElsewhere;
    }
    EXPECT_EQ(inElsewhere, 0);
    // Reads under the folder's new name; Lines() would go by dir, which is now the link.
    const std::vector<std::string> lines =
        vorn::logreader::ReadLogLines(moved + "/" + DayName(prefix, time(nullptr)));
    EXPECT_GE(Find(lines, "log appender mode:"), 0);
    EXPECT_GE(Find(lines, "line after the swap"), 0);
    EXPECT_FALSE(dumped.empty());
    struct stat st;
    EXPECT_EQ(lstat((moved + "/p.mmap2").c_str(), &st), 0);
}

TEST_F(AppenderTest, PlantedLinksAreNotFollowed) {
    namespace vt = vorn::testing;
    std::string victim = vt::writeFile("victim", "precious");
    ASSERT_EQ(symlink(victim.c_str(), DayPath().c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/p.mmap2").c_str()), 0);
    Open();
    xfatal2("L", "not through the link");
    appender_flush_sync();
    appender_close();
    EXPECT_EQ(vt::readFile(victim), "precious");

    // The log folder itself replaced by a link to another folder.
    std::string elsewhere = vt::makeDir("elsewhere");
    std::string linked = vt::root() + "/linkedlogs";
    ASSERT_EQ(symlink(elsewhere.c_str(), linked.c_str()), 0);
    // Calls the appender directly, as folder and prefix differ from the fixture's. The checks
    // below make sure that neither the buffer file nor the day file appeared behind the link.
    appender_open(AppenderAsync, linked.c_str(), "q", "", false);
    xfatal2("L", "not into the linked folder");
    appender_flush_sync();
    appender_close();
    struct stat st;
    EXPECT_NE(lstat((elsewhere + "/q.mmap2").c_str(), &st), 0);
    EXPECT_NE(lstat((elsewhere + "/" + DayName("q", time(nullptr))).c_str(), &st), 0);
}

// What another user plants at a day file's name (any date can be planted in
// advance) neither takes the day's lines elsewhere nor keeps them out: it is
// moved aside, a note says so, and the day file is made anew, the process's
// own.
TEST_F(AppenderTest, PlantedDayFileIsMovedAsideAndTheDaysLinesKept) {
    namespace vt = vorn::testing;
    const std::string victim = vt::writeFile("victim", "precious");
    struct Case {
        const char* prefix;
        const char* what;  // as the note names it
        std::function<void(const std::string&)> plant;
        bool needs_root;
    };
    const std::vector<Case> cases = {
        {"folder", "a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }, false},
        {"fifo", "a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, false},
        {"symlink", "a symbolic link",
         [&](const std::string& p) { ASSERT_EQ(symlink(victim.c_str(), p.c_str()), 0); }, false},
        {"hardlink", "a file with 2 names",
         [&](const std::string& p) { ASSERT_EQ(link(victim.c_str(), p.c_str()), 0); }, false},
        {"theirs", "a file of uid 65534",
         [](const std::string& p) {
             // writeFile takes a path below the test root, so the file name is cut out of the full
             // path and put behind the log folder's name.
             ASSERT_NE(vt::writeFile("logs/" + p.substr(p.rfind('/') + 1), "theirs"), "");
             ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        if (c.needs_root && geteuid() != 0) {
            printf("skipped the case %s: needs root to play another user\n", c.prefix);
            continue;
        }
        // A prefix for each case gives it a day file of its own in the shared folder, so no case
        // meets what an earlier one left.
        prefix = c.prefix;
        const std::string day = DayPath();
        struct stat planted;
        c.plant(day);
        // Records the planted entry before the open, to recognise it later under its new name.
        ASSERT_EQ(lstat(day.c_str(), &planted), 0);
        Open();
        xinfo2("Day", "line of the day");
        appender_close();

        struct stat st;
        ASSERT_EQ(lstat(day.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // One name and the process's own uid show a newly made file, not the planted hard link or
        // the other user's file.
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_uid, geteuid());
        const std::vector<std::string> lines = Lines();
        const std::string note = "[F][ " + day + " was " + c.what +
                                 ", not the log's own file: moved aside to " +
                                 DayName(prefix, time(nullptr)) + ".moved-";
        const int at = Find(lines, note);
        ASSERT_GE(at, 0);
        EXPECT_GE(Find(lines, "][line of the day", at), 0);
        EXPECT_GE(Find(lines, "$$$$$$$$$$", at), 0);

        // The planted entry is kept as it was, under the name the note gives.
        const std::string aside = dir + "/" + lines[size_t(at)].substr(lines[size_t(at)].rfind(' ') + 1);
        struct stat moved;
        ASSERT_EQ(lstat(aside.c_str(), &moved), 0) << aside;
        // The same inode number shows that the entry was renamed and not copied.
        EXPECT_EQ(moved.st_ino, planted.st_ino);
        EXPECT_EQ(moved.st_uid, planted.st_uid);
    }
    EXPECT_EQ(vt::readFile(victim), "precious");
}

TEST_F(AppenderTest, BufferPathThatDoesNotFitUsesMemory) {
    std::string deep = dir;
    while (deep.size() < 520) deep += "/abcdefghijklmnopqrstuvwxyz0123456789";
    // Each added part is 37 characters with its slash, well within the limit for one name; it is
    // the whole path that gets too long for the buffer file. The day file still has to be written,
    // and the banner says mmap:0.
    dir = deep;
    Open();
    appender_close();
    std::vector<std::string> lines = Lines();
    EXPECT_GE(Find(lines, "log appender mode:0, use mmap:0"), 0);
    struct stat st;
    EXPECT_NE(lstat((dir + "/p.mmap2").c_str(), &st), 0);
}

TEST_F(AppenderTest, RoundTripThroughCompressionAndEncryption) {
    // The test owns the key pair: the appender gets the public half.
    uint8_t priv[32], pub[64];
    ASSERT_TRUE(LogCrypt::MakeKeyPair(priv, pub));
    // Two digits for each byte: the 32-byte private half becomes the 64 digits that Decode asks
    // for, the public half 128.
    auto hex = [](const uint8_t* p, size_t n) {
        std::string s;
        char b[3];
        for (size_t i = 0; i < n; ++i) {
            snprintf(b, sizeof(b), "%02x", p[i]);
            s += b;
        }
        return s;
    };
    std::string pub_hex = hex(pub, 64);
    Open(AppenderAsync, pub_hex.c_str(), true);
    for (int i = 0; i < 2000; ++i) xinfo2("Z", "secret line %0 %1", i, std::string(size_t(i % 50), 'k'));
    appender_close();

    auto r = vorn::logreader::ReadLogFile(DayPath(), hex(priv, 32));
    EXPECT_TRUE(r.errors.empty()) << r.errors[0];
    std::vector<std::string> lines = r.Lines();
    int at = -1;
    for (int i = 0; i < 2000; ++i) {
        int found = Find(lines, "][secret line " + std::to_string(i) + " ", at + 1);
        ASSERT_GT(found, at) << i;
        at = found;
    }
    EXPECT_TRUE(StartsWith(lines.back(), "$$$$$$$$$$"));
    bool buffered = false;
    for (const auto& b : r.blocks) {
        // Both starts allowed here belong to encrypted blocks, and at least one block has to be of
        // the 0x07 kind.
        EXPECT_TRUE(b.start == 0x07 || b.start == 0x06) << int(b.start);
        buffered = buffered || b.start == 0x07;
    }
    EXPECT_TRUE(buffered);
    // Nothing of it is readable in the file itself.
    EXPECT_EQ(vorn::testing::readFile(DayPath()).find("secret line"), std::string::npos);
    // Without the private key the reader reports the enciphered blocks as errors and leaves their
    // text empty.
    EXPECT_FALSE(vorn::logreader::ReadLogFile(DayPath()).errors.empty());
}

TEST_F(AppenderTest, FileIndexUnderASizeLimit) {
    // 21 October 2019, noon local time.
    struct tm tm = {};
    tm.tm_year = 119;
    tm.tm_mon = 9;
    tm.tm_mday = 21;
    tm.tm_hour = 12;
    // Lets mktime work out whether daylight saving time holds on that day. The year counts from
    // 1900 and the month from 0, so 119 and 9 are October 2019.
    tm.tm_isdst = -1;
    g_now = mktime(&tm);
    g_tick = 1000000;
    xlog_clock::SetForTesting(&FakeNow, &FakeTick);
    Open();
    appender_set_max_file_size(1000);
    // Returns the bare file name of the first path, or an empty string when there is none, so that
    // a failure shows as a mismatch and not as an access past the end.
    auto name = [] {
        std::vector<std::string> paths;
        EXPECT_TRUE(appender_make_logfile_name(0, "q", paths));
        return paths.empty() ? std::string() : paths[0].substr(paths[0].rfind('/') + 1);
    };
    EXPECT_EQ(name(), "q_20191021.xlog");
    vorn::testing::writeFile("logs/q_20191021.xlog", std::string(1500, 'x'));
    // 1500 bytes are over the limit of 1000, so the name moves on to index 1. The call just works
    // out the name; no such file is made.
    EXPECT_EQ(name(), "q_20191021_1.xlog");
    vorn::testing::writeFile("logs/q_20191021_9.xlog", std::string(10, 'x'));
    vorn::testing::writeFile("logs/q_20191021_10.xlog", std::string(10, 'x'));
    EXPECT_EQ(name(), "q_20191021_10.xlog");  // 10 sorts above 9; small, so no new index
    vorn::testing::writeFile("logs/q_20191021_10.xlog", std::string(1001, 'x'));
    EXPECT_EQ(name(), "q_20191021_11.xlog");

    std::vector<std::string> today;
    EXPECT_TRUE(appender_getfilepath_from_timespan(0, "q", today));
    // The three are the files written above: the one without an index, 9 and 10. Names 1 and 11
    // were worked out but never created.
    EXPECT_EQ(today.size(), 3u);
    // The teardown does not reset this limit by name, so the test does it itself.
    appender_set_max_file_size(0);
}

// A write that fails (here at a file-size limit, as on a full disk or at a
// quota) drops only its own block: the day's earlier lines stay, and nothing
// torn is left at the end.
TEST_F(AppenderTest, FailedWriteKeepsTheDaysEarlierLines) {
    OpenAndSettle();
    xinfo2("Limit", "line before the limit");
    appender_flush_sync();
    ASSERT_GE(Find(Lines(), "line before the limit"), 0);
    struct stat st;
    ASSERT_EQ(stat(DayPath().c_str(), &st), 0);
    const off_t before = st.st_size;

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct sigaction ignore {
    }, previous{};
    // By default SIGXFSZ ends the process; when it is ignored, a write past the limit fails with
    // an error that the appender can handle.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    // The limits stop the write at different places: at its first byte, inside the 73-byte header,
    // and 27 bytes into the payload.
    for (rlim_t room : {rlim_t(0), rlim_t(40), rlim_t(100)}) {
        // The hard limit stays as it was, so that the old soft limit can be put back without
        // privileges.
        const rlimit limit{rlim_t(before) + room, old.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        xinfo2("Limit", "line over the limit %0", std::string(300, 'x'));
        appender_flush_sync();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        ASSERT_EQ(stat(DayPath().c_str(), &st), 0);
        // Undoing a failed write must not cut into what was there before it.
        EXPECT_GE(st.st_size, before) << room;
    }
    sigaction(SIGXFSZ, &previous, nullptr);

    xinfo2("Limit", "line after the limit");
    appender_flush_sync();
    const auto file = vorn::logreader::ReadLogFile(DayPath());
    EXPECT_TRUE(file.errors.empty()) << file.errors.front();
    const std::vector<std::string> lines = Lines();
    EXPECT_GE(Find(lines, "log appender mode:"), 0);
    EXPECT_GE(Find(lines, "line before the limit"), 0);
    EXPECT_LT(Find(lines, "line over the limit"), 0);
    EXPECT_GE(Find(lines, "line after the limit"), 0);
}

// The worker may be between its wake and its wait, holding the buffer lock:
// a mode change wakes it under that lock too, as a flush does, so that the
// wake cannot fall into that gap and be lost until the 15-minute timeout.
std::atomic<bool> g_setmodeReturned{false};
// Global, like the flag above, because the function run under the lock captures nothing.
std::atomic<bool> g_returnedWhileLocked{false};

TEST_F(AppenderTest, ModeChangeWakesTheWorkerUnderTheBufferLock) {
    OpenAndSettle();
    g_setmodeReturned = false;
    std::atomic<bool> locked{false};
    std::thread changer([&] {
        while (!locked) std::this_thread::yield();
        // The log is in this mode already, so what is tested is the wake that comes with the call
        // and not a switch.
        appender_setmode(AppenderAsync);
        g_setmodeReturned = true;
    });
    // Gives the lambda without captures a way to reach the local flag.
    static std::atomic<bool>* s_locked;
    s_locked = &locked;
    appender_testing_with_buffer_lock([] {
        *s_locked = true;
        // Long enough for an unlocked wake to have happened meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!g_setmodeReturned && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        // Read while the lock is still held: true would mean that the mode change got through
        // without waiting for it.
        g_returnedWhileLocked = g_setmodeReturned.load();
    });
    changer.join();
    EXPECT_FALSE(g_returnedWhileLocked.load());
    // The worker still runs and writes.
    xinfo2("Mode", "after the mode change");
    appender_flush();
    EXPECT_TRUE(WaitForLine("after the mode change"));
}

// A hard link planted where the dump goes is refused before anything is cut,
// so the file it names keeps its bytes; and with no log folder nothing is
// dumped at all (not at the root's day folder).
TEST_F(AppenderTest, DumpRefusesAPlantedLinkUntouchedAndNeedsAFolder) {
    const time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char day[16], stamp[32];
    strftime(day, sizeof(day), "%Y%m%d", &tm);
    // The dump's file name carries the time to the second. The clocks are set to the same `now`
    // below, so the name planted here is the one the dump will choose.
    strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &tm);
    const char bytes[4] = {'d', 'u', 'm', 'p'};
    EXPECT_STREQ(xlogger_dump(bytes, sizeof(bytes)), "");  // never opened: no folder
    struct stat st;
    EXPECT_NE(stat((std::string("/") + day).c_str(), &st), 0);

    g_now = now;
    g_tick = 1000;
    xlog_clock::SetForTesting(&FakeNow, &FakeTick);
    Open();
    const std::string keep = vorn::testing::writeFile("elsewhere/keep", "keep these bytes");
    const std::string folder = vorn::testing::makeDir("logs/" + std::string(day));
    // The number behind the time stamp is the count of bytes dumped, here 4.
    const std::string planted = folder + "/" + stamp + "_4.dump";
    ASSERT_EQ(link(keep.c_str(), planted.c_str()), 0);
    EXPECT_STREQ(xlogger_dump(bytes, sizeof(bytes)), "");
    EXPECT_EQ(vorn::testing::readFile(keep), "keep these bytes");
}

TEST_F(AppenderTest, DumpWritesTheBytesAndListsThem) {
    Open();
    unsigned char bytes[20];
    for (int i = 0; i < 20; ++i) bytes[i] = (unsigned char)('A' + i);
    // Replaces the 'D' with a byte that cannot be printed: the hex row has to show 01 and the text
    // row a blank.
    bytes[3] = 0x01;
    std::string text = xlogger_dump(bytes, sizeof(bytes));
    // 15 is the length of this opening text with its line break; the path runs from there to the "
    // :" at the end of the line.
    ASSERT_EQ(text.compare(0, 15, "\n dump file to "), 0) << text;
    size_t path_end = text.find(" :\n");
    std::string path = text.substr(15, path_end - 15);
    EXPECT_EQ(vorn::testing::readFile(path), std::string(reinterpret_cast<char*>(bytes), 20));
    EXPECT_TRUE(EndsWith(path, "_20.dump"));
    std::string rows = text.substr(path_end + 3);
    // A row lists 16 bytes in hex with their characters below, so the 20 bytes make one full row
    // and one of 4.
    EXPECT_EQ(rows,
              "41 42 43 01 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 \n"
              "A  B  C     E  F  G  H  I  J  K  L  M  N  O  P  \n"
              "51 52 53 54 \n"
              "Q  R  S  T  \n");
    EXPECT_STREQ(xlogger_dump(nullptr, 4), "");
    EXPECT_STREQ(xlogger_dump(bytes, 0), "");
}

}  // namespace
