// The plug-in log (TraceToFile) against two peers writing the same records:
//
//   - Boost.Log used directly: one long-lived severity logger, the same
//     synchronous text-file sink (rotation 30 MiB, auto flush), the same
//     record line and severity filter;
//   - fprintf + fflush of the same line, the level checked before formatting.
//
// For each: records per second written (the level passes) and rejected (the
// level is below the threshold), one thread. The plug-in log formats the
// record text before it asks the core about the level, and makes a logger
// source for every call, so a rejected record still costs its formatting.
//
//   plugin_log_bench [records]

#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <boost/log/attributes/current_process_id.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/make_shared.hpp>
#include <chrono>
#include <filesystem>
#include <string>

#include "plugins/framework/log/LogRecordLine.h"
#include "plugins/framework/log/PluginLog.h"
#include "plugins/framework/log/StringUtil.h"

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace keywords = boost::log::keywords;

namespace {

using Clock = std::chrono::steady_clock;

// Passed to all three loggers, while kFile goes to the plug-in log only: the Boost.Log and fprintf
// lines carry PluginView.cpp and the line number as literal text.
const char* const kModule = "PluginView";
const char* const kFile = "/src/plugins/framework/PluginView.cpp";

// mkdtemp replaces the X's inside templ and returns a pointer to that same local array, so the
// path is copied into the returned string before the array goes away.
std::string MakeTempDir() {
    char templ[] = "/tmp/vorn-pluginlog-bench.XXXXXX";
    const char* made = mkdtemp(templ);
    if (made == nullptr) {
        perror("mkdtemp");
        exit(1);
    }
    return made;
}

// Body is a template parameter, so the loop calls the lambda directly with no std::function in
// between. The index is passed on so that each record's text differs. 200000 records in 0.5 s give
// 400000 per second; the cost of the loop itself is included.
template <typename Body>
double PerSecond(long records, Body body) {
    Clock::time_point start = Clock::now();
    for (long i = 0; i < records; ++i) body(i);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A run too short for the clock to measure gives 0 rather than a division by zero.
    return seconds > 0 ? records / seconds : 0;
}

// Both are rates in records per second; main inverts them to get nanoseconds per record.
struct Figures {
    double written;
    double rejected;
};

Figures PluginLog(const std::string& dir, long records) {
    // The threshold is LOG_INFO; the two loops below differ in the level they pass, 2 for the
    // written records and 1 for the rejected ones. A return other than 1 is a failure.
    if (InitLog(dir.c_str(), "BenchView", 0.8f, 524288000, LOG_INFO) != 1) {
        fprintf(stderr, "InitLog failed: 0x%08X\n", GetLogErr());
        exit(1);
    }
    Figures f;
    f.written = PerSecond(records, [](long i) {
        TraceToFile(kModule, kFile, 120, 2, "Instance_DidChangeView %ld frame %f %f", i, 640.0, 480.0);
    });
    f.rejected = PerSecond(records, [](long i) {
        TraceToFile(kModule, kFile, 121, 1, "Instance_DidChangeView %ld frame %f %f", i, 640.0, 480.0);
    });
    // Shut down before main goes on to BoostLog, which registers its own sink in the process-wide
    // Boost.Log core.
    UninitLog();
    return f;
}

// Where a rejected record's time goes: the record text, and the logger
// source made for the call (the rest is the core's filter).
struct Breakdown {
    double formatNs;
    double sourceNs;
};

Breakdown RejectionBreakdown(long records) {
    Breakdown b;
    // Inverting the rate gives the time of one call: 2000000 per second is 500 ns.
    b.formatNs = 1e9 / PerSecond(records, [](long i) {
                     std::string text =
                         Vorn::StringUtil::sprintf("%s %s:%u Instance_DidChangeView %ld frame %f %f", kModule,
                                                   "PluginView.cpp", 121u, i, 640.0, 480.0);
                     // The empty asm takes the text's address and declares memory clobbered, so
                     // the compiler must assume the text is read and cannot drop the formatting as
                     // unused.
                     asm volatile("" : : "r"(text.data()) : "memory");
                 });
    b.sourceNs = 1e9 / PerSecond(records, [](long) {
                     // Built and destroyed in each pass, so the figure covers both ends of the
                     // source's life.
                     logging::sources::severity_channel_logger_mt<LOG_LEVEL, uintptr_t> source(
                         keywords::channel = uintptr_t(1));
                     asm volatile("" : : "r"(&source) : "memory");
                 });
    return b;
}

Figures BoostLog(const std::string& dir, long records) {
    // auto_flush flushes after each record, the counterpart of the fflush in WriteLine. Rotation
    // comes at 30 * 1024 * 1024 = 31457280 bytes, and %N numbers the files.
    typedef sinks::synchronous_sink<sinks::text_file_backend> Sink;
    auto sink = boost::make_shared<Sink>(keywords::file_name = dir + "/boost_%N.log",
                                         keywords::rotation_size = 31457280, keywords::auto_flush = true);
    sink->locked_backend()->set_auto_newline_mode(sinks::always_insert);
    // Rotated files are collected in the same folder, where the oldest are deleted to stay within
    // 120 MiB in total and leave 150 MiB of the disk free.
    sink->locked_backend()->set_file_collector(sinks::file::make_collector(
        keywords::target = dir, keywords::max_size = 125829120, keywords::min_free_space = 157286400));
    sink->set_formatter(&formatFileRecord);
    // With this as the only sink, a record it refuses is never opened, and BOOST_LOG_SEV then
    // skips the whole << chain. The LOG_DEBUG loop below therefore formats no text.
    sink->set_filter(logging::expressions::attr<LOG_LEVEL>("Severity") >= LOG_INFO);
    // Adds the line counter, time stamp, process id and thread id to the core, where the formatter
    // can find them.
    logging::add_common_attributes();
    logging::core::get()->add_sink(sink);
    logging::sources::severity_logger_mt<LOG_LEVEL> source;
    Figures f;
    f.written = PerSecond(records, [&](long i) {
        BOOST_LOG_SEV(source, LOG_INFO) << kModule << " PluginView.cpp:120 Instance_DidChangeView " << i
                                        << " frame " << 640.0 << " " << 480.0;
    });
    f.rejected = PerSecond(records, [&](long i) {
        BOOST_LOG_SEV(source, LOG_DEBUG) << kModule << " PluginView.cpp:121 Instance_DidChangeView " << i
                                         << " frame " << 640.0 << " " << 480.0;
    });
    // The core shares ownership of the sink, so without this it would stay registered after the
    // return and keep taking records.
    logging::core::get()->remove_sink(sink);
    return f;
}

// Read at every record, as a logger reads its configured threshold.
volatile int g_threshold = 2;

void WriteLine(FILE* out, int level, long i) {
    // Tested before the clock is read or any text is formatted: level 1 against the threshold 2
    // costs one volatile load and a compare.
    if (level < g_threshold) return;
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    fprintf(out,
            "%04d%02d%02d %02d:%02d:%02d.%06ld info 0x%08x 0x%016lx %s PluginView.cpp:120 "
            "Instance_DidChangeView %ld frame %f %f\n",
            local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
            (long)now.tv_usec, (unsigned)getpid(), (unsigned long)pthread_self(), kModule, i, 640.0, 480.0);
    // Hands the line to the operating system at each record; it does not force it onto the disk.
    fflush(out);
}

Figures Fprintf(const std::string& dir, long records) {
    FILE* out = fopen((dir + "/fprintf.log").c_str(), "w");
    if (out == nullptr) {
        perror("fopen");
        exit(1);
    }
    Figures f;
    f.written = PerSecond(records, [&](long i) { WriteLine(out, 2, i); });
    f.rejected = PerSecond(records, [&](long i) { WriteLine(out, 1, i); });
    fclose(out);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    long records = argc > 1 ? atol(argv[1]) : 200000;
    // atol gives 0 for text that is not a number, so "abc", 0 and negative counts all fall back to
    // 200000.
    if (records <= 0) records = 200000;
    std::string dir = MakeTempDir();

    Figures vorn = PluginLog(dir + "/plugin", records);
    std::filesystem::create_directories(dir + "/boost");
    Figures boost = BoostLog(dir + "/boost", records);
    Figures plain = Fprintf(dir, records);
    Breakdown breakdown = RejectionBreakdown(records);

    printf("%ld records, one thread, each written record flushed\n", records);
    printf("%-22s %14s %14s %14s   %s\n", "records/s", "plugin log", "Boost.Log", "fprintf", "ratios");
    // A ratio above 1 means the plug-in log is faster: 100000 against 200000 records per second
    // prints 0.50.
    printf("%-22s %14.0f %14.0f %14.0f   plugin/Boost.Log %.2f, plugin/fprintf %.2f\n",
           "written (level passes)", vorn.written, boost.written, plain.written, vorn.written / boost.written,
           vorn.written / plain.written);
    printf("%-22s %14.0f %14.0f %14.0f   plugin/Boost.Log %.3f, plugin/fprintf %.4f\n", "rejected (filtered)",
           vorn.rejected, boost.rejected, plain.rejected, vorn.rejected / boost.rejected,
           vorn.rejected / plain.rejected);
    printf("%-22s %12.1f ns %11.1f ns %11.1f ns\n", "cost of a rejection", 1e9 / vorn.rejected,
           1e9 / boost.rejected, 1e9 / plain.rejected);

    // The rest is not computed: it is what remains of the plug-in log's rejection cost above after
    // subtracting these two. They come from separate loops, so the split is approximate.
    printf(
        "%-22s %12.1f ns formatting the text, %.1f ns making the logger source, the rest the record fields, "
        "open_record and the filter\n",
        "  plugin log's share", breakdown.formatNs, breakdown.sourceNs);

    std::error_code ec;
    // Deletes all the logs written, leaving only the printed figures. The error_code overload
    // reports a failed removal without throwing, so the exit status stays 0.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
