/*
 * Day files are named from a prefix, the local date and a rotation index found by listing the log
 * and cache folders, then opened through xlog_dir and written block by block. DayFile::Open
 * chooses the path, keeps the stream, and remembers the last path, wall time and tick count to
 * notice a clock that moved. Notes meant for the file become blocks through the caller's
 * BlockMaker and go through WriteBlock like other blocks. Nothing here takes a lock, so the caller
 * must serialise calls that touch the same files.
 */
#include "log/src/log_files.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio_ext.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "autobuffer.h"
#include "log/src/log_clock.h"
#include "log/src/log_dir.h"
#include "objc/platform_comm.h"
#include "xlogger/xloggerbase.h"

namespace xlog_files {

// Holds no dot: code that builds a path adds it, while the folder listings match the bare ending.
const char kLogExt[] = "xlog";

namespace {

bool LocalTime(time_t t, struct tm& out) { return localtime_r(&t, &out) != nullptr; }

// Length comes first so that indexes order as numbers: "_10.xlog" ranks above "_9.xlog", which
// plain text comparison would reverse. This relies on the names sharing the same day prefix.
bool NameIsGreater(const std::string& s1, const std::string& s2) {
    if (s1.length() == s2.length()) return s1.compare(s2) > 0;
    return s1.length() > s2.length();
}

long NextFileIndex(const std::string& dayprefix, const Folders& folders) {
    std::vector<std::string> names;
    xlog_dir::ListFiles(folders.logdir, dayprefix, kLogExt, names);
    if (!folders.cachedir.empty()) xlog_dir::ListFiles(folders.cachedir, dayprefix, kLogExt, names);
    if (names.empty()) return 0;
    std::sort(names.begin(), names.end(), NameIsGreater);
    const std::string& last = names.front();
    // A name without "." before its extension cannot come from here; it reads as index 0.
    std::string dot_ext = std::string(".") + kLogExt;
    long index = 0;
    if (last.size() >= dayprefix.size() + dot_ext.size() &&
        last.compare(last.size() - dot_ext.size(), dot_ext.size(), dot_ext) == 0) {
        // What lies between day prefix and extension is the index: "_3" becomes 3, and nothing at
        // all, the day's first file, becomes 0.
        std::string middle = last.substr(dayprefix.size(), last.size() - dot_ext.size() - dayprefix.size());
        if (!middle.empty() && middle[0] == '_') middle.erase(0, 1);
        index = middle.empty() ? 0 : strtol(middle.c_str(), nullptr, 10);
    }
    // The same name may exist in both folders and the copies end up in one file, so their sizes
    // are added. A missing copy counts as 0. A sum equal to the limit still keeps the index; one
    // byte more moves on.
    uint64_t filesize = 0;
    off_t size = 0;
    if (xlog_dir::FileSize(folders.logdir + "/" + last, size)) filesize += uint64_t(size);
    if (!folders.cachedir.empty() && xlog_dir::FileSize(folders.cachedir + "/" + last, size))
        filesize += uint64_t(size);
    return filesize > folders.max_file_size ? index + 1 : index;
}

}  // namespace

void ConsoleNote(const char* format, ...) {
    char tips[4096] = {0};
    va_list ap;
    va_start(ap, format);
    vsnprintf(tips, sizeof(tips), format, ap);
    va_end(ap);
    XLoggerInfo info;
    memset(&info, 0, sizeof(info));
    ConsoleLog(&info, tips);
}

std::string DayPrefix(time_t t, const char* prefix) {
    struct tm tm;
    LocalTime(t, tm);
    char buf[1024];
    snprintf(buf, sizeof(buf), "%s_%d%02d%02d", prefix, 1900 + tm.tm_year, 1 + tm.tm_mon, tm.tm_mday);
    return buf;
}

void DayFilePaths(time_t t, const std::string& dir, const char* prefix, std::vector<std::string>& paths) {
    std::vector<std::string> names;
    xlog_dir::ListFiles(dir, DayPrefix(t, prefix), kLogExt, names);
    for (const std::string& n : names) paths.push_back(dir + "/" + n);
}

std::string DayFilePath(time_t t, const std::string& dir, const char* prefix, const Folders& folders,
                        size_t room) {
    long index = 0;
    std::string dayprefix = DayPrefix(t, prefix);
    // Without a size limit the folders are not listed and the name carries no index.
    if (folders.max_file_size > 0) index = NextFileIndex(dayprefix, folders);
    std::string name = dir + "/" + dayprefix;
    if (index > 0) name += "_" + std::to_string(index);
    name += std::string(".") + kLogExt;
    if (room == 0) return std::string();
    // The callers here pass 1024, which leaves at most 1023 bytes, so the path fits m_lastPath
    // with its terminator.
    if (name.size() > room - 1) name.resize(room - 1);
    return name;
}

namespace {

// The file's real end. A stream opened for appending reports position 0
// until its first write, so its position cannot say where a block begins.
bool EndOf(FILE* file, off_t& end) {
    // Flushed first because fstat does not count bytes still waiting in the stream's buffer.
    if (fflush(file) != 0) return false;
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return false;
    end = st.st_size;
    return true;
}

// Cuts the file back to `end` after a failed write: neither a block nor a
// part of one stays behind, nor what the stream could not write out.
void CutBack(FILE* file, off_t end) {
    clearerr(file);
    // The purge must come before the seek: fseek would otherwise flush what is left of the failed
    // block into the file just cut.
    __fpurge(file);
    if (ftruncate(fileno(file), end) != 0) {
        // Nothing better to do: the block is dropped either way.
    }
    fseek(file, 0, SEEK_END);
}

// Says in the day file just made, and on the console, what stood at its
// name before and where it went.
void NoteMovedAside(const std::string& path, const MovedAside& aside, FILE* file, BlockMaker make) {
    if (!aside.moved) return;
    char tips[2048];
    int n = snprintf(tips, sizeof(tips), "[F][ %s was %s, not the log's own file: moved aside to %s\n",
                     path.c_str(), aside.what.c_str(), aside.name.c_str());
    if (n <= 0) return;
    ConsoleNote("%s", tips);
    if (file == nullptr) return;
    AutoBuffer block;
    // snprintf returns the untruncated length, so it is capped at the 2047 characters `tips` can
    // hold.
    make(tips, std::min<size_t>(size_t(n), sizeof(tips) - 1), block);
    WriteBlock(block.Ptr(), block.Length(), file, make);
}

}  // namespace

bool WriteBlock(const void* data, size_t len, FILE* file, BlockMaker make) {
    if (file == nullptr) return false;
    off_t before_len = 0;
    // Taken before anything is written; both cuts below go back to this length.
    if (!EndOf(file, before_len)) return false;
    const bool written = fwrite(data, 1, len, file) == len && fflush(file) == 0;
    if (written) return true;

    // Read before CutBack, which clears the stream's error indicator.
    int err = ferror(file);
    ConsoleNote("write file error:%d", err);
    CutBack(file, before_len);
    char tips[128];
    int n = snprintf(tips, sizeof(tips), "\nwrite file error:%d\n", err);
    AutoBuffer block;
    make(tips, size_t(n), block);
    // The note too is whole or not there at all (a full disk takes neither).
    if (fwrite(block.Ptr(), 1, block.Length(), file) != block.Length() || fflush(file) != 0)
        CutBack(file, before_len);
    // False even when the note was written, since the caller's block was not.
    return false;
}

bool AppendFile(const std::string& src_file, const std::string& dst_file) {
    // A file appended to itself would grow ahead of the reading position, and the loop would not
    // reach its end.
    if (src_file == dst_file) return false;
    if (!xlog_dir::IsRegularFile(src_file)) return false;
    off_t src_size = 0;
    // Answered before the destination is opened, so an empty source does not create a day file,
    // and MoveOldFiles goes on to delete it.
    if (xlog_dir::FileSize(src_file, src_size) && src_size == 0) return true;
    FILE* src = xlog_dir::OpenForRead(src_file);
    if (src == nullptr) return false;
    FILE* dst = xlog_dir::OpenForAppend(dst_file);
    if (dst == nullptr) {
        fclose(src);
        return false;
    }
    fseek(src, 0, SEEK_END);
    long src_len = ftell(src);
    fseek(src, 0, SEEK_SET);
    // A stream opened for appending may report position 0 until its first write, so it is moved to
    // the end before its length is taken.
    fseek(dst, 0, SEEK_END);
    long dst_len = ftell(dst);
    char buffer[4096];
    while (true) {
        size_t n = fread(buffer, 1, sizeof(buffer), src);
        if (n > 0 && fwrite(buffer, 1, n, dst) != n) break;
        // A short read is the end of the source or an error: 10000 bytes arrive as 4096, 4096 and
        // 1808.
        if (n < sizeof(buffer)) break;
    }
    fflush(dst);
    bool ok = ftell(dst) >= dst_len + src_len;
    if (!ok && ftruncate(fileno(dst), dst_len) != 0) {
        // The partly appended copy stays; the cache file is kept for the next attempt.
    }
    fclose(src);
    fclose(dst);
    return ok;
}

// `nameprefix` selects the sources, `prefix` names the destination; files of older days therefore
// land in today's file too.
void MoveOldFiles(const std::string& src_dir, const std::string& dest_dir, const std::string& nameprefix,
                  const char* prefix, const Folders& folders) {
    if (src_dir == dest_dir || !xlog_dir::IsDirectory(src_dir)) return;
    std::vector<std::string> names;
    xlog_dir::ListFiles(src_dir, nameprefix, kLogExt, names);
    time_t now = xlog_clock::Now();
    for (const std::string& name : names) {
        // Worked out anew for each file, because the one just appended may have pushed the day
        // file over the size limit and on to the next index.
        std::string dest = DayFilePath(now, dest_dir, prefix, folders, 1024);
        std::string src = src_dir + "/" + name;
        if (!AppendFile(src, dest)) break;
        xlog_dir::Remove(src);
    }
}

bool DayFile::Open(const std::string& dir, const char* prefix, const Folders& folders, BlockMaker make) {
    time_t now_time = xlog_clock::Now();
    struct tm tcur;
    LocalTime(now_time, tcur);
    if (m_file != nullptr) {
        struct tm tfile;
        LocalTime(m_openTime, tfile);
        // Calendar fields are compared, not elapsed seconds, so the file changes at local
        // midnight. Size plays no part here: an open file is kept for the day, and the rotation
        // index is looked at only when a file is opened.
        if (tfile.tm_year == tcur.tm_year && tfile.tm_mon == tcur.tm_mon && tfile.tm_mday == tcur.tm_mday &&
            m_dir == dir)
            return true;
        fclose(m_file);
        m_file = nullptr;
    }

    uint64_t now_tick = xlog_clock::TickMs();
    m_openTime = now_time;
    m_dir = dir;
    std::string logfilepath = DayFilePath(now_time, dir, prefix, folders, 1024);

    // Not taken on a first open or after ForgetLast, when m_lastTime is 0. The remembered path and
    // times are left as they are, so later opens return to the same file until the wall clock has
    // caught up with m_lastTime.
    if (now_time < m_lastTime) {
        // The wall clock went back: stay with the last file rather than an older day's.
        MovedAside aside;
        m_file = xlog_dir::OpenForAppend(m_lastPath, &aside);
        if (m_file == nullptr) {
            int err = errno;
            ConsoleNote("open file error:%d %s, path:%s", err, strerror(err), m_lastPath);
        }
        NoteMovedAside(m_lastPath, aside, m_file, make);
        return m_file != nullptr;
    }

    MovedAside aside;
    m_file = xlog_dir::OpenForAppend(logfilepath, &aside);
    if (m_file == nullptr) {
        int err = errno;
        ConsoleNote("open file error:%d %s, path:%s", err, strerror(err), logfilepath.c_str());
    }
    NoteMovedAside(logfilepath, aside, m_file, make);

    if (m_lastTime != 0 && m_file != nullptr) {
        long time_diff = long(now_time - m_lastTime);
        uint64_t tick_diff = now_tick - m_lastTick;
        // With 1000 s of wall time since the last recorded open, 600000 ms of ticks give 600 + 300
        // = 900 and a note is written; 700000 ms give exactly 1000 and none is.
        if (time_diff > long(tick_diff / 1000) + 300) {
            struct tm tm_last;
            LocalTime(m_lastTime, tm_last);
            char last_text[64], now_text[64];
            strftime(last_text, sizeof(last_text), "%Y-%m-%d %z %H:%M:%S", &tm_last);
            strftime(now_text, sizeof(now_text), "%Y-%m-%d %z %H:%M:%S", &tcur);
            char tips[2048];
            int n = snprintf(tips, sizeof(tips),
                             "[F][ last log file:%s from %s to %s, time_diff:%ld, tick_diff:%llu\n",
                             m_lastPath, last_text, now_text, time_diff, (unsigned long long)tick_diff);
            AutoBuffer block;
            make(tips, std::min<size_t>(size_t(n), sizeof(tips) - 1), block);
            WriteBlock(block.Ptr(), block.Length(), m_file, make);
        }
    }

    // Recorded only now because the note above needs the previous values. This happens even when
    // the open failed.
    snprintf(m_lastPath, sizeof(m_lastPath), "%s", logfilepath.c_str());
    m_lastTick = now_tick;
    m_lastTime = now_time;
    return m_file != nullptr;
}

// The last path and times survive, so the next Open can still compare the clocks.
void DayFile::Close() {
    if (m_file == nullptr) return;
    m_openTime = 0;
    fclose(m_file);
    m_file = nullptr;
}

// An open file is not touched. With the time at 0, the next opening neither returns to the old
// path nor writes a note about a clock jump.
void DayFile::ForgetLast() {
    m_lastTime = 0;
    m_lastTick = 0;
    m_lastPath[0] = '\0';
}

}  // namespace xlog_files
