#include "log/src/appender.h"

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "assert/__assert.h"
#include "autobuffer.h"
#include "log/crypt/log_crypt.h"
#include "log/src/appender_testing.h"
#include "log/src/cpu_relax.h"
#include "log/src/formater.h"
#include "log/src/log_buffer.h"
#include "log/src/log_clock.h"
#include "log/src/log_dir.h"
#include "log/src/log_files.h"
#include "log/src/worker_notice.h"
#include "mmap_util.h"
#include "objc/platform_comm.h"
#include "objc/xlogger_threadinfo.h"
#include "ptrbuffer.h"
#include "thread/lock.h"
#include "thread/mutex.h"
#include "thread/scope_recursion_limit.h"
#include "thread/thread.h"
#include "thread/tss.h"
#include "tickcount.h"

#ifndef XLOG_BUILD_JOB
#define XLOG_BUILD_JOB "local"
#endif

namespace {

const unsigned int kBufferBlockLength = 150 * 1024;  // BUFFER_BLOCK_LENTH
const size_t kWakeLength = kBufferBlockLength / 3;
const size_t kNoticeLength = kBufferBlockLength * 4 / 5;
const long kMaxSleepMs = 15 * 60 * 1000;
// After writing a block of a third, the worker looks out for the next notice
// this long before it sleeps: while lines come that fast they find it awake,
// and their notice costs them no system call.
const long kWorkerSpinUs = 200;
// How long a line spins for the buffer lock before it sleeps: longer than
// the worker holds it, shorter than a sleep and the wake-up after it last.
const auto kLockSpin = std::chrono::microseconds(20);
const size_t kLineBufferLength = 16 * 1024;
const int kMaxNesting = 10;
const size_t kNoticeTextLength = 4095;  // of the nesting notice
const long kMaxLogAliveSeconds = 10 * 24 * 60 * 60;

// Process-wide state. The locks, the condition and the worker are never
// destroyed: threads may still log while the process exits.
std::atomic<bool> sg_log_close{true};
std::atomic<int> sg_mode{AppenderAsync};
LogBuffer* sg_log_buff = nullptr;
MmapFile sg_mmmap_file;
char* sg_heap_buffer = nullptr;
std::string sg_logdir;
std::string sg_cache_logdir;
std::string sg_logfileprefix;
std::atomic<bool> sg_consolelog_open{false};
std::atomic<uint64_t> sg_max_file_size{0};
std::string sg_log_extra_msg;
bool sg_atexit_registered = false;

// Header of the single-line blocks (start byte and key field), taken at open.
char sg_sync_header[log_magic::kHeaderLen];

// The worker was woken for the block being filled; a second wake is useless.
bool sg_worker_woken = false;

std::mutex s_hold_mutex;
std::atomic<bool> s_hold_set{false};

Mutex& BufferMutex() {
    static Mutex* m = new Mutex;
    return *m;
}
Mutex& FileMutex() {
    static Mutex* m = new Mutex;
    return *m;
}
WorkerNotice& WorkerWake() {
    static WorkerNotice* n = new WorkerNotice;
    return *n;
}

void __async_log_thread();

Thread& AsyncThread() {
    static Thread* t = new Thread(&__async_log_thread, "log-worker");
    return *t;
}

Tss& DepthTss() {
    static Tss* t = new Tss(nullptr);
    return *t;
}
Tss& PendingNoticeTss() {
    static Tss* t = new Tss(&free);
    return *t;
}
Tss& DumpTss() {
    static Tss* t = new Tss(&free);
    return *t;
}

// ---- file side (log_files.cc), under the file lock -------------------------

xlog_files::DayFile sg_day_file;

bool LocalTime(time_t t, struct tm& out) { return localtime_r(&t, &out) != nullptr; }

// A single-line block from the header taken at open. Callers hold the file
// lock, or run before the appender is marked open.
void MakeSingleLineBlock(const char* text, size_t len, AutoBuffer& out) {
    size_t total = log_magic::kHeaderLen + len + log_magic::kTailerLen;
    out.AllocWrite(total, false);
    char* p = static_cast<char*>(out.Ptr());
    memcpy(p, sg_sync_header, log_magic::kHeaderLen);
    struct tm now;
    int hour = LocalTime(xlog_clock::Now(), now) ? now.tm_hour : 0;
    p[3] = p[4] = char(hour);
    memset(p + 5, 0, 4);
    LogCrypt::UpdateLogLen(p, uint32_t(len));
    memcpy(p + log_magic::kHeaderLen, text, len);
    p[total - 1] = char(log_magic::kMagicEnd);
    out.Length(0, total);
}

xlog_files::Folders CurrentFolders() { return {sg_logdir, sg_cache_logdir, sg_max_file_size}; }

bool __openlogfile(const std::string& logdir) {
    if (sg_logdir.empty()) return false;
    return sg_day_file.Open(logdir, sg_logfileprefix.c_str(), CurrentFolders(), &MakeSingleLineBlock);
}

bool __writefile(const void* data, size_t len) {
    return xlog_files::WriteBlock(data, len, sg_day_file.File(), &MakeSingleLineBlock);
}

std::string TodayPath(const std::string& dir) {
    return xlog_files::DayFilePath(xlog_clock::Now(), dir, sg_logfileprefix.c_str(), CurrentFolders(), 1024);
}

// Called with the file lock held.
void __log2file_locked(const void* data, size_t len) {
    if (data == nullptr || len == 0 || sg_logdir.empty()) return;
    if (!sg_cache_logdir.empty()) {
        std::string cache_path = TodayPath(sg_cache_logdir);
        std::string log_path = TodayPath(sg_logdir);
        if (xlog_dir::IsRegularFile(cache_path) && __openlogfile(sg_cache_logdir)) {
            __writefile(data, len);
            sg_day_file.Close();
            if (xlog_files::AppendFile(cache_path, log_path)) xlog_dir::Remove(cache_path);
            return;
        }
        bool written = false;
        if (__openlogfile(sg_logdir)) {
            written = __writefile(data, len);
            if (sg_mode == AppenderAsync || !written) sg_day_file.Close();
        }
        if (!written && __openlogfile(sg_cache_logdir)) {
            __writefile(data, len);
            if (sg_mode == AppenderAsync) sg_day_file.Close();
        }
        return;
    }
    if (__openlogfile(sg_logdir)) {
        bool written = __writefile(data, len);
        if (sg_mode == AppenderAsync || !written) sg_day_file.Close();
    }
}

void __log2file(const void* data, size_t len) {
    if (data == nullptr || len == 0) return;
    ScopedLock lock(FileMutex());
    __log2file_locked(data, len);
}

void __writetips2file(const char* format, ...) __attribute__((format(printf, 1, 2)));
void __writetips2file(const char* format, ...) {
    char tips[4096] = {0};
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(tips, sizeof(tips), format, ap);
    va_end(ap);
    if (n <= 0) return;
    size_t len = std::min<size_t>(size_t(n), sizeof(tips) - 1);
    ScopedLock lock(FileMutex());
    AutoBuffer block;
    MakeSingleLineBlock(tips, len, block);
    __log2file_locked(block.Ptr(), block.Length());
}

void __del_timeout_file(const std::string& log_path, const std::string& keep) {
    xlog_dir::DeleteTimeoutFiles(log_path, xlog_clock::Now(), kMaxLogAliveSeconds, keep);
}

void __move_old_files(const std::string& src_path, const std::string& dest_path,
                      const std::string& nameprefix) {
    ScopedLock lock(FileMutex());
    xlog_files::MoveOldFiles(src_path, dest_path, nameprefix, sg_logfileprefix.c_str(), CurrentFolders());
}

// ---- buffer side -----------------------------------------------------------

void WakeWorker() { WorkerWake().Notify(); }

// One writer of buffered blocks at a time (the worker, a synchronous flush,
// the close), so blocks reach the file in the order they were filled.
std::mutex& WriterMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// True while a writer of blocks works in the buffer under the buffer lock:
// a line that finds the lock held then spins rather than sleeps (LockForLine).
std::atomic<bool> sg_writer_in_buffer{false};

// Writes the buffered block with the writer lock and the buffer `lock` held
// (the latter is released for the write). The block stays in the buffer file
// until it is in the log file, so a crash during the write loses nothing.
// The block's length, 0 when nothing was buffered.
size_t WriteBlockInFlight(ScopedLock& lock) {
    AutoBuffer tmp;
    sg_writer_in_buffer.store(true, std::memory_order_relaxed);
    const bool began = sg_log_buff != nullptr && sg_log_buff->BeginFlight(tmp);
    sg_writer_in_buffer.store(false, std::memory_order_relaxed);
    if (!began) return 0;
    lock.unlock();
    __log2file(tmp.Ptr(), tmp.Length());
    lock.lock();
    sg_writer_in_buffer.store(true, std::memory_order_relaxed);
    if (sg_log_buff != nullptr) sg_log_buff->EndFlight();
    sg_writer_in_buffer.store(false, std::memory_order_relaxed);
    return tmp.Length();
}

void __async_log_thread() {
    while (true) {
        std::unique_lock<std::mutex> writer(WriterMutex());
        while (s_hold_set.load()) {
            writer.unlock();
            { std::lock_guard<std::mutex> hold(s_hold_mutex); }
            writer.lock();
        }
        ScopedLock lock(BufferMutex());
        if (sg_log_buff == nullptr) break;
        // Read before the block is taken: the close appends its marker before
        // it marks the appender closed, so the last pass takes the marker along.
        bool closing = sg_log_close;
        sg_worker_woken = false;
        const size_t written = WriteBlockInFlight(lock);
        lock.unlock();
        writer.unlock();
        if (closing) break;

        // A notice given since the pass began (a close included) is pending,
        // and the wait returns at once.
        if (!sg_log_close) WorkerWake().Wait(kMaxSleepMs, written >= kWakeLength ? kWorkerSpinUs : 0);
    }
}

// Takes the buffer lock for a line. The worker holds it for a few
// microseconds per block (to take the block, and to move the next one to the
// front), and a line that slept in the kernel meanwhile would lose several
// times that being woken: a line that finds the worker there spins a while
// first. Lines that meet each other sleep as before: spinning there would
// cost the others more than it saves.
void LockForLine(ScopedLock& lock) {
    if (lock.trylock()) return;
    if (!sg_writer_in_buffer.load(std::memory_order_relaxed)) {
        lock.lock();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (unsigned spins = 1;; ++spins) {
        CpuRelax();
        if (lock.trylock()) return;
        if (spins % 16 == 0 && std::chrono::steady_clock::now() - start > kLockSpin) break;
    }
    lock.lock();
}

void WriteLineAsync(const XLoggerInfo* info, const char* log) {
    char line[kLineBufferLength];
    PtrBuffer line_buff(line, 0, sizeof(line));
    log_formater(info, log, line_buff);

    bool wake = false;
    {
        ScopedLock lock(BufferMutex(), false);
        LockForLine(lock);
        if (sg_log_buff == nullptr) return;
        const char* data = line;
        size_t len = line_buff.Length();
        char notice[128];
        // The copy of the block being written gives up its room before lines are lost.
        if (sg_log_buff->UsedLength() >= kNoticeLength) sg_log_buff->EndFlight();
        if (sg_log_buff->UsedLength() >= kNoticeLength) {
            int n = snprintf(notice, sizeof(notice),
                             "[F][ sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5, len: %d\n",
                             int(sg_log_buff->UsedLength()));
            data = notice;
            len = size_t(n);
        }
        if (sg_log_buff->Write(data, len)) {
            bool fatal = info != nullptr && info->level == LevelFatal;
            if ((sg_log_buff->GetData().Length() >= kWakeLength && !sg_worker_woken) || fatal) {
                sg_worker_woken = true;
                wake = true;
            }
        }
    }
    // Given once the lock is free, so the worker it wakes finds the lock free.
    if (wake) WakeWorker();
}

void WriteLineSync(const XLoggerInfo* info, const char* log) {
    char line[kLineBufferLength];
    PtrBuffer line_buff(line, 0, sizeof(line));
    log_formater(info, log, line_buff);
    ScopedLock lock(FileMutex());
    if (sg_log_close) return;
    AutoBuffer block;
    MakeSingleLineBlock(line, line_buff.Length(), block);
    __log2file_locked(block.Ptr(), block.Length());
}

void WritePendingNotice() {
    char* pending = static_cast<char*>(PendingNoticeTss().get());
    if (pending == nullptr) return;
    PendingNoticeTss().set(nullptr);
    size_t len = strnlen(pending, kLineBufferLength);
    if (len > 0) {
        ScopedLock lock(FileMutex());
        AutoBuffer block;
        MakeSingleLineBlock(pending, len, block);
        __log2file_locked(block.Ptr(), block.Length());
    }
    free(pending);
}

void MakePendingNotice(const XLoggerInfo* info, const char* log, intptr_t depth) {
    if (PendingNoticeTss().get() != nullptr) return;
    XLoggerInfo copy;
    if (info != nullptr) {
        copy = *info;
    } else {
        memset(&copy, 0, sizeof(copy));
        gettimeofday(&copy.timeval, nullptr);
        copy.pid = xlogger_pid();
        copy.tid = xlogger_tid();
        copy.maintid = xlogger_maintid();
    }
    copy.level = LevelFatal;
    char* notice = static_cast<char*>(calloc(1, kLineBufferLength));
    if (notice == nullptr) return;
    // The notice line, then the nested text as it came, 4095 bytes in all.
    char body[128];
    snprintf(body, sizeof(body), "ERROR!!! xlogger_appender Recursive calls!!!, count:%d", int(depth));
    PtrBuffer buff(notice, 0, kLineBufferLength - 1);
    log_formater(&copy, body, buff);
    size_t len = std::min<size_t>(buff.Length(), kNoticeTextLength);
    if (log != nullptr) {
        size_t n = std::min(strnlen(log, 4096), kNoticeTextLength - len);
        memcpy(notice + len, log, n);
        len += n;
    }
    notice[len] = '\0';
    PendingNoticeTss().set(notice);
    ConsoleLog(&copy, notice);
}

void MakeMark(char* mark, size_t size) {
    struct tm tm;
    LocalTime(time(nullptr), tm);
    char time_text[64];
    strftime(time_text, sizeof(time_text), "%Y-%m-%d %z %H:%M:%S", &tm);
    snprintf(mark, size, "[%jd,%jd][%s]", xlogger_pid(), xlogger_tid(), time_text);
}

void BareLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void BareLine(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    xlogger_appender(nullptr, text);
}

}  // namespace

void appender_testing_hold_worker(bool hold) {
    if (hold) {
        s_hold_mutex.lock();
        // Under the writer lock: no block is in flight once the hold is set.
        std::lock_guard<std::mutex> writer(WriterMutex());
        s_hold_set = true;
    } else {
        s_hold_set = false;
        s_hold_mutex.unlock();
    }
}

void appender_testing_inside_sink(void (*fn)()) {
    ScopeRecursionLimit recursion(&DepthTss());
    fn();
}

void appender_testing_with_buffer_lock(void (*fn)()) {
    ScopedLock lock(BufferMutex());
    fn();
}

void appender_testing_reset_file_state() {
    ScopedLock lock(FileMutex());
    sg_day_file.ForgetLast();
}

extern "C" void xlogger_appender(const XLoggerInfo* info, const char* log) {
    if (sg_log_close) return;
    int saved_errno = errno;
    ScopeRecursionLimit recursion(&DepthTss());
    intptr_t depth = recursion.Get();

    if (sg_consolelog_open) ConsoleLog(info, log);

    if (depth == 1 || PendingNoticeTss().get() != nullptr) {
        WritePendingNotice();
        if (sg_mode == AppenderSync)
            WriteLineSync(info, log);
        else
            WriteLineAsync(info, log);
    } else if (depth <= kMaxNesting) {
        MakePendingNotice(info, log, depth);
    }
    errno = saved_errno;
}

void appender_bind_log_folder(const char* dir, int dirfd) {
    xlog_dir::BindFolder(dir != nullptr ? dir : "", dirfd);
}

void appender_open(const AppenderConfig& config) {
    appender_open(config.mode, config.logdir, config.nameprefix, config.pub_key, config.compress);
}

void appender_open(TAppenderMode mode, const char* dir, const char* nameprefix, const char* pub_key,
                   bool compress) {
    if (dir == nullptr) dir = "";
    if (nameprefix == nullptr) nameprefix = "";
    if (!sg_log_close) {
        __writetips2file("appender has already been opened. _dir:%s _nameprefix:%s", dir, nameprefix);
        return;
    }
    xlogger_SetAppender(&xlogger_appender);
    xlog_dir::CreateDirectories(dir);

    std::string buffer_name = std::string(nameprefix) + ".mmap2";
    std::string buffer_dir = sg_cache_logdir.empty() ? std::string(dir) : sg_cache_logdir;
    tickcount_t tick(true);
    // The own buffer file is kept: it may hold the lines of a crash long ago.
    __del_timeout_file(dir, sg_cache_logdir.empty() ? buffer_name : std::string());
    tickcount_t tick2(true);

    char mmap_file_path[512] = {0};
    int path_len =
        snprintf(mmap_file_path, sizeof(mmap_file_path), "%s/%s", buffer_dir.c_str(), buffer_name.c_str());
    // A path cut to fit would name another file: use memory instead.
    bool path_fits = path_len > 0 && size_t(path_len) < sizeof(mmap_file_path);
    bool use_mmap = false;
    if (path_fits) {
        // Through the folder's descriptor, which a bound log folder provides.
        int buffer_dirfd = xlog_dir::OpenFolder(buffer_dir);
        if (buffer_dirfd >= 0) {
            use_mmap = OpenMmapFileIn(buffer_dirfd, buffer_name.c_str(), kBufferBlockLength, sg_mmmap_file);
            close(buffer_dirfd);
        } else {
            printf("open folder %s: %s\n", buffer_dir.c_str(), strerror(errno));
            fflush(stdout);
        }
    }

    LogBuffer* buffer = nullptr;
    if (use_mmap) {
        buffer = new LogBuffer(sg_mmmap_file.data, kBufferBlockLength, compress, pub_key);
    } else {
        sg_heap_buffer = static_cast<char*>(calloc(1, kBufferBlockLength));
        if (sg_heap_buffer != nullptr)
            buffer = new LogBuffer(sg_heap_buffer, kBufferBlockLength, compress, pub_key);
    }
    if (buffer == nullptr) {
        if (use_mmap) CloseMmapFile(sg_mmmap_file);
        return;
    }

    // A block left by a crash is read from a copy: the buffer file is cleared
    // only once the block is in the log file.
    AutoBuffer leftover;
    {
        char* copy = static_cast<char*>(malloc(kBufferBlockLength));
        if (copy != nullptr) {
            memcpy(copy, use_mmap ? sg_mmmap_file.data : sg_heap_buffer, kBufferBlockLength);
            LogBuffer reader(copy, kBufferBlockLength, compress, nullptr);
            reader.Flush(leftover);
            free(copy);
        }
    }
    {
        ScopedLock file_lock(FileMutex());
        sg_logdir = dir;
        sg_logfileprefix = nameprefix;
        sg_mode = mode;
    }
    char mark[512] = {0};
    MakeMark(mark, sizeof(mark));
    {
        ScopedLock buffer_lock(BufferMutex());
        AutoBuffer probe;
        buffer->Write("x", 1, probe);
        memcpy(sg_sync_header, probe.Ptr(), log_magic::kHeaderLen);
    }
    if (leftover.Ptr() != nullptr && leftover.Length() > 0) {
        __writetips2file("~~~~~ begin of mmap ~~~~~\n");
        __log2file(leftover.Ptr(), leftover.Length());
        __writetips2file("~~~~~ end of mmap ~~~~~%s\n", mark);
    }
    {
        ScopedLock buffer_lock(BufferMutex());
        AutoBuffer written;
        buffer->Flush(written);
        sg_log_buff = buffer;
        sg_worker_woken = false;
    }
    {
        ScopedLock file_lock(FileMutex());
        sg_log_close = false;
        appender_setmode(mode);
    }

    tickcount_t tick3(true);
    BareLine("^^^^^^^^^^" __DATE__ "^^^" __TIME__ "^^^^^^^^^^%s", mark);
    BareLine("del time out files time: %llu", (unsigned long long)(tick2 - tick));
    BareLine("get mmap time: %llu", (unsigned long long)(tick3 - tick2));
    BareLine("URL: %s", "");
    BareLine("PATH: %s", "master");
    BareLine("REVISION: %s", "e8b5773");
    BareLine("BUILD_TIME: %s", "2018-10-27 17:24:00");
    BareLine("BUILD_JOB: %s", XLOG_BUILD_JOB);
    BareLine("log appender mode:%d, use mmap:%d", int(mode), use_mmap ? 1 : 0);

    if (!sg_atexit_registered) {
        sg_atexit_registered = true;
        atexit(&appender_close);
    }
}

void appender_open_with_cache(TAppenderMode mode, const std::string& cachedir, const std::string& logdir,
                              const char* nameprefix, const char* pub_key) {
    sg_logdir = logdir;
    if (!cachedir.empty()) {
        sg_cache_logdir = cachedir;
        xlog_dir::CreateDirectories(cachedir);
        std::string prefix = nameprefix ? nameprefix : "";
        __del_timeout_file(cachedir, prefix + ".mmap2");
        Thread* mover =
            new Thread([cachedir, logdir, prefix] { __move_old_files(cachedir, logdir, prefix); });
        mover->start_after(3 * 60 * 1000);
        delete mover;  // the thread runs on by itself
    }
    appender_open(mode, logdir.c_str(), nameprefix, pub_key, true);
}

// Under the buffer lock: a line being appended at this moment is in the
// buffer before the notice, so the pass it starts takes that line along.
void appender_flush() {
    ScopedLock lock(BufferMutex());
    WakeWorker();
}

void appender_flush_sync() {
    if (sg_mode != AppenderAsync) return;
    std::lock_guard<std::mutex> writer(WriterMutex());
    ScopedLock lock(BufferMutex());
    sg_worker_woken = false;
    WriteBlockInFlight(lock);
}

void appender_close() {
    if (sg_log_close) return;
    char mark[512] = {0};
    MakeMark(mark, sizeof(mark));
    BareLine("$$$$$$$$$$" __DATE__ "$$$" __TIME__ "$$$$$$$$$$%s\n", mark);

    {
        ScopedLock lock(BufferMutex());
        sg_log_close = true;
        WakeWorker();
    }
    if (AsyncThread().isruning()) AsyncThread().join();

    // Whatever the worker did not take (synchronous mode, or no worker) is
    // written before the buffer is cleared.
    std::lock_guard<std::mutex> writer(WriterMutex());
    {
        ScopedLock lock(BufferMutex());
        // Also what a thread appended while the close was marking the appender closed.
        while (WriteBlockInFlight(lock)) {
        }
    }

    {
        ScopedLock lock(BufferMutex());
        AutoBuffer none;
        if (sg_log_buff != nullptr) sg_log_buff->Flush(none);  // zeroes what is in use
        if (IsMmapFileOpenSucc(sg_mmmap_file)) {
            CloseMmapFile(sg_mmmap_file);
        } else {
            free(sg_heap_buffer);
            sg_heap_buffer = nullptr;
        }
        delete sg_log_buff;
        sg_log_buff = nullptr;
    }
    ScopedLock file_lock(FileMutex());
    sg_day_file.Close();
}

void appender_setmode(TAppenderMode mode) {
    sg_mode = mode;
    {
        // Under the buffer lock, as the flush gives its notice.
        ScopedLock lock(BufferMutex());
        WakeWorker();
    }
    if (mode == AppenderAsync && !AsyncThread().isruning()) AsyncThread().start();
}

void appender_set_console_log(bool is_open) { sg_consolelog_open = is_open; }

void appender_set_max_file_size(uint64_t max_byte_size) { sg_max_file_size = max_byte_size; }

void appender_setExtraMSg(const char* msg, unsigned int len) {
    sg_log_extra_msg = msg ? std::string(msg, len) : std::string();
}

bool appender_get_current_log_path(char* log_path, unsigned int len) {
    if (log_path == nullptr || len == 0 || sg_logdir.empty()) return false;
    snprintf(log_path, len, "%s", sg_logdir.c_str());
    return true;
}

bool appender_get_current_log_cache_path(char* logcache_path, unsigned int len) {
    if (logcache_path == nullptr || len == 0 || sg_cache_logdir.empty()) return false;
    snprintf(logcache_path, len, "%s", sg_cache_logdir.c_str());
    return true;
}

bool appender_getfilepath_from_timespan(int timespan, const char* prefix,
                                        std::vector<std::string>& filepath_vec) {
    if (sg_logdir.empty()) return false;
    time_t day = xlog_clock::Now() - time_t(timespan) * 86400;
    xlog_files::DayFilePaths(day, sg_logdir, prefix, filepath_vec);
    if (!sg_cache_logdir.empty()) xlog_files::DayFilePaths(day, sg_cache_logdir, prefix, filepath_vec);
    return true;
}

bool appender_make_logfile_name(int timespan, const char* prefix, std::vector<std::string>& filepath_vec) {
    if (sg_logdir.empty()) return false;
    time_t day = xlog_clock::Now() - time_t(timespan) * 86400;
    filepath_vec.push_back(xlog_files::DayFilePath(day, sg_logdir, prefix, CurrentFolders(), 2048));
    if (!sg_cache_logdir.empty())
        filepath_vec.push_back(xlog_files::DayFilePath(day, sg_cache_logdir, prefix, CurrentFolders(), 2048));
    return true;
}

const char* xlogger_dump(const void* dumpbuffer, size_t len) {
    if (dumpbuffer == nullptr || len == 0) return "";
    char* out = static_cast<char*>(DumpTss().get());
    if (out == nullptr) {
        out = static_cast<char*>(calloc(1, 4096));
        if (out == nullptr) return "";
        DumpTss().set(out);
    }
    out[0] = '\0';
    std::string logdir;
    {
        ScopedLock lock(FileMutex());
        logdir = sg_logdir;
    }
    // No folder, no dump: the day folder would otherwise lie at the root.
    if (logdir.empty()) return "";

    time_t now = xlog_clock::Now();
    struct tm tm;
    LocalTime(now, tm);
    char day[16], stamp[32];
    strftime(day, sizeof(day), "%Y%m%d", &tm);
    strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &tm);
    std::string folder = logdir + "/" + day;
    xlog_dir::MakeFolder(folder);
    std::string path = folder + "/" + stamp + "_" + std::to_string(len) + ".dump";
    FILE* file = xlog_dir::OpenForWrite(path);
    if (file == nullptr) {
        int err = errno;
        __ASSERT2(__FILE__, __LINE__, __func__, "NULL != fileid", "%s, errno:(%d, %s)", path.c_str(), err,
                  strerror(err));
        return "";
    }
    fwrite(dumpbuffer, 1, len, file);
    fclose(file);

    size_t pos = size_t(snprintf(out, 4096, "\n dump file to %s :\n", path.c_str()));
    const unsigned char* bytes = static_cast<const unsigned char*>(dumpbuffer);
    size_t shown = std::min<size_t>(len, 512);
    for (size_t row = 0; row < shown && pos < 4095; row += 16) {
        size_t n = std::min<size_t>(16, shown - row);
        for (size_t i = 0; i < n && pos < 4095; ++i)
            pos += size_t(snprintf(out + pos, 4096 - pos, "%02x ", bytes[row + i]));
        if (pos < 4095) pos += size_t(snprintf(out + pos, 4096 - pos, "\n"));
        for (size_t i = 0; i < n && pos < 4095; ++i) {
            unsigned char c = bytes[row + i];
            pos += size_t(snprintf(out + pos, 4096 - pos, "%c  ", isgraph(c) ? c : ' '));
        }
        if (pos < 4095) pos += size_t(snprintf(out + pos, 4096 - pos, "\n"));
    }
    out[4095] = '\0';
    return out;
}
