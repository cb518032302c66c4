// The toolkit log (asynchronous appender, day file, mapped buffer file)
// against spdlog's asynchronous logger with a daily file sink, writing the
// same lines in the same run:
//
//   - sustained lines per second with 1 and 4 threads, counted from the lines
//     that are in the file once the logger is closed;
//   - the caller's latency per line with 1 and 4 threads, median and 99th
//     percentile (goal: a p99 of at most a quarter of spdlog's);
//   - lines lost in a burst (logged but not in the file after close);
//   - lines still in the file after a SIGKILL (the toolkit log counted after
//     its next open, which recovers the buffer file).
//
//   log_bench                      all figures
//   log_bench --child LIB DIR N    logs N lines, says "ready", waits for the kill

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/async.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "log/src/appender.h"
#include "log/src/log_reader.h"
#include "xlogger/xlogger.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* kPayload = "payload of a typical line: state=connected route=premeeting-to-daemon";

std::string MakeTempDir() {
    char templ[] = "/tmp/vorn-logbench.XXXXXX";
    const char* made = mkdtemp(templ);
    if (made == nullptr) {
        perror("mkdtemp");
        exit(1);
    }
    return made;
}

std::vector<std::string> FilesIn(const std::string& dir, const std::string& ext) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string p = e.path().string();
        if (p.size() >= ext.size() && p.compare(p.size() - ext.size(), ext.size(), ext) == 0)
            out.push_back(p);
    }
    return out;
}

size_t CountBenchLines(const std::vector<std::string>& lines) {
    size_t n = 0;
    for (const auto& l : lines) n += l.find("bench line ") != std::string::npos;
    return n;
}

size_t CountVornLines(const std::string& dir, size_t* notices = nullptr) {
    size_t n = 0;
    for (const auto& f : FilesIn(dir, ".xlog")) {
        std::vector<std::string> lines = vorn::logreader::ReadLogLines(f);
        n += CountBenchLines(lines);
        if (notices != nullptr)
            for (const auto& l : lines) *notices += l.find("[F][ sg_buffer_async.Length() >= ") == 0;
    }
    return n;
}

size_t CountSpdLines(const std::string& dir) {
    size_t n = 0;
    for (const auto& f : FilesIn(dir, ".log")) {
        std::ifstream in(f);
        std::string line;
        while (std::getline(in, line)) n += line.find("bench line ") != std::string::npos;
    }
    return n;
}

// ---- the two loggers, behind one small face --------------------------------

struct Vorn {
    static const char* Name() { return "toolkit log"; }
    void Open(const std::string& dir) {
        xlogger_SetLevel(LevelInfo);
        appender_set_console_log(false);
        appender_open(AppenderAsync, dir.c_str(), "bench", "", false);
    }
    static void Log(int i, int t) { xinfo2("Bench", "bench line %0 of thread %1 %2", i, t, kPayload); }
    void Close() { appender_close(); }
    static size_t Count(const std::string& dir) { return CountVornLines(dir); }
};

struct Spd {
    static const char* Name() { return "spdlog async"; }
    std::shared_ptr<spdlog::logger> logger;
    void Open(const std::string& dir) {
        spdlog::init_thread_pool(8192, 1);
        logger = spdlog::daily_logger_mt<spdlog::async_factory>("bench", dir + "/bench.log", 0, 0);
        // The same fields as the toolkit line: level, time, pid, tid, tag, source.
        logger->set_pattern("[%L][%Y-%m-%d %z %H:%M:%S.%e][%P, %t][Bench][%s, %!, %#][%v");
        logger->set_level(spdlog::level::info);
    }
    static std::shared_ptr<spdlog::logger>& Current() {
        static std::shared_ptr<spdlog::logger> current;
        return current;
    }
    static void Log(int i, int t) {
        SPDLOG_LOGGER_INFO(Current(), "bench line {} of thread {} {}", i, t, kPayload);
    }
    void Close() {
        logger.reset();
        Current().reset();
        spdlog::shutdown();  // drains the queue and joins the worker
    }
    static size_t Count(const std::string& dir) { return CountSpdLines(dir); }
};

struct RunResult {
    double lines_per_s = 0;
    size_t logged = 0;
    size_t present = 0;
};

template <class L>
RunResult Throughput(int threads, int per_thread) {
    std::string dir = MakeTempDir();
    L lib;
    lib.Open(dir);
    if constexpr (std::is_same_v<L, Spd>) Spd::Current() = lib.logger;
    auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t, per_thread] {
            for (int i = 0; i < per_thread; ++i) L::Log(i, t);
        });
    for (auto& th : pool) th.join();
    lib.Close();
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    RunResult r;
    r.logged = size_t(threads) * size_t(per_thread);
    r.present = L::Count(dir);
    r.lines_per_s = double(r.present) / secs;
    std::filesystem::remove_all(dir);
    return r;
}

// The caller's time per line with `threads` threads logging at once, each
// timing its own lines: the median and the 99th percentile over all of them.
template <class L>
std::pair<double, double> Latency(int threads, int per_thread) {
    std::string dir = MakeTempDir();
    L lib;
    lib.Open(dir);
    if constexpr (std::is_same_v<L, Spd>) Spd::Current() = lib.logger;
    std::vector<double> ns(size_t(threads) * size_t(per_thread));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&ns, t, per_thread] {
            double* mine = &ns[size_t(t) * size_t(per_thread)];
            for (int i = 0; i < per_thread; ++i) {
                auto a = Clock::now();
                L::Log(i, t);
                auto b = Clock::now();
                mine[i] = double(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
            }
        });
    for (auto& th : pool) th.join();
    lib.Close();
    std::filesystem::remove_all(dir);
    std::sort(ns.begin(), ns.end());
    return {ns[ns.size() / 2], ns[ns.size() * 99 / 100]};
}

// Starts this program as a child that logs `lines` lines, kills it with
// SIGKILL as soon as it says it is done, and counts what the file kept.
template <class L>
size_t AfterKill(const std::string& self, const char* lib_name, int lines, size_t* notices) {
    std::string dir = MakeTempDir();
    int out[2];
    if (pipe(out) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string n = std::to_string(lines);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--child"),
                    const_cast<char*>(lib_name),     const_cast<char*>(dir.c_str()),
                    const_cast<char*>(n.c_str()),    nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) != 0) return 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char buf[16] = {0};
    if (read(out[0], buf, sizeof(buf) - 1) <= 0) fprintf(stderr, "child said nothing\n");
    kill(pid, SIGKILL);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if constexpr (std::is_same_v<L, Vorn>) {
        // The next start of the program recovers the buffer file.
        appender_open(AppenderAsync, dir.c_str(), "bench", "", false);
        appender_close();
    }
    size_t present = 0;
    if constexpr (std::is_same_v<L, Vorn>)
        present = CountVornLines(dir, notices);
    else
        present = L::Count(dir);
    std::filesystem::remove_all(dir);
    return present;
}

template <class L>
int Child(const std::string& dir, int lines) {
    L lib;
    lib.Open(dir);
    if constexpr (std::is_same_v<L, Spd>) Spd::Current() = lib.logger;
    for (int i = 0; i < lines; ++i) L::Log(i, 0);
    printf("ready\n");
    fflush(stdout);
    while (true) pause();
}

void PrintRatio(const char* what, double vorn, double spd, const char* unit, bool higher_better,
                const char* goal = nullptr) {
    double ratio = spd > 0 ? vorn / spd : 0;
    printf("%-34s %14.0f %14.0f  %-8s ratio %.2f%s", what, vorn, spd, unit, ratio,
           higher_better ? "" : " (lower is better)");
    // The goal: ahead of spdlog, a ratio above 1.
    if (goal != nullptr) printf("  (goal %s: %s)", goal, ratio > 1.0 ? "met" : "goal missed");
    printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "--child") == 0) {
        int lines = atoi(argv[4]);
        return strcmp(argv[2], "vorn") == 0 ? Child<Vorn>(argv[3], lines) : Child<Spd>(argv[3], lines);
    }
    std::string self = std::filesystem::canonical("/proc/self/exe").string();

    const int kTotal = 2000000;
    printf("%-34s %14s %14s\n", "", Vorn::Name(), Spd::Name());
    for (int threads : {1, 4}) {
        RunResult v = Throughput<Vorn>(threads, kTotal / threads);
        RunResult s = Throughput<Spd>(threads, kTotal / threads);
        char what[64];
        snprintf(what, sizeof(what), "lines/s written, %d thread%s", threads, threads > 1 ? "s" : "");
        PrintRatio(what, v.lines_per_s, s.lines_per_s, "lines/s", true, "ahead of spdlog");
        snprintf(what, sizeof(what), "lines lost in a burst, %d thr.", threads);
        printf("%-34s %14zu %14zu  of %zu\n", what, v.logged - v.present, s.logged - s.present, v.logged);
    }

    const int kLatencyLines = 200000;
    for (int threads : {1, 4}) {
        auto lv = Latency<Vorn>(threads, kLatencyLines / threads);
        auto ls = Latency<Spd>(threads, kLatencyLines / threads);
        char what[64];
        snprintf(what, sizeof(what), "caller latency median, %d thr.", threads);
        PrintRatio(what, lv.first, ls.first, "ns", false);
        snprintf(what, sizeof(what), "caller latency p99, %d thr.", threads);
        PrintRatio(what, lv.second, ls.second, "ns", false);
        const double ratio = ls.second > 0 ? lv.second / ls.second : 0;
        printf("%-34s %14s %14s  (goal p99 <= 0.25x spdlog's: %s)\n", "", "", "",
               ratio > 0 && ratio <= 0.25 ? "met" : "goal missed");
    }

    const int kKillLines = 100000;
    size_t notices = 0, none = 0;
    size_t kv = AfterKill<Vorn>(self, "vorn", kKillLines, &notices);
    size_t ks = AfterKill<Spd>(self, "spd", kKillLines, &none);
    PrintRatio("lines present after SIGKILL", double(kv), double(ks), "lines", true);
    printf("%-34s %14d %14d  logged before the kill\n", "", kKillLines, kKillLines);
    printf("%-34s %14zu %14d  (lines the burst replaced)\n", "  overflow notices in the file", notices, 0);
    // A line that is neither in the file nor stands replaced by a notice was
    // dropped while the buffer was full to the last byte, or lost to the kill;
    // the run cannot tell which (the crash tests of the log show the kill side).
    const size_t unaccounted = kv + notices >= size_t(kKillLines) ? 0 : size_t(kKillLines) - kv - notices;
    printf("%-34s %14zu %14s  (dropped in the burst or lost to the kill)\n", "  neither present nor noticed",
           unaccounted, "-");
    return 0;
}
