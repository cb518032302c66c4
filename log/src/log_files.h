#pragma once

// The file side of the toolkit log: the names of the day files (prefix, date
// and rotation index), writing a block into the open day file, and moving the
// files of a cache folder into the log folder. Every function takes its
// folders and limits as parameters; the appender holds the settings and the
// file lock.

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <string>
#include <vector>

class AutoBuffer;

namespace xlog_files {

// The extension of every day file.
extern const char kLogExt[];

// Where a log's day files lie and when a day file rotates.
struct Folders {
    std::string logdir;
    std::string cachedir;        // empty without a cache folder
    uint64_t max_file_size = 0;  // 0: one file a day
};

// Makes a whole single-line block of `text` for notes written into a day file.
using BlockMaker = void (*)(const char* text, size_t len, AutoBuffer& out);

// A note on the console (the toolkit's console line, without a record).
void ConsoleNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The day prefix: `prefix`, "_" and the local date of `t` as YYYYMMDD.
std::string DayPrefix(time_t t, const char* prefix);
// Appends the paths of the files in `dir` that belong to the day of `t`.
void DayFilePaths(time_t t, const std::string& dir, const char* prefix, std::vector<std::string>& paths);
// The path of the file in `dir` for the day of `t`: the day prefix, "_" and
// the index when it is above 0, and the extension. With a size limit, the
// index is that of the day's newest file in either folder, one more once that
// file (both copies together) has outgrown the limit. Cut to `room` - 1 bytes.
std::string DayFilePath(time_t t, const std::string& dir, const char* prefix, const Folders& folders,
                        size_t room);

// Writes a block and flushes it. On failure the file is cut back to where
// the block began and a note block from `make` says what went wrong.
bool WriteBlock(const void* data, size_t len, FILE* file, BlockMaker make);
// Appends the file `src` to `dst`; false when src is not a regular file or
// the copy is not whole (then dst is cut back). An empty src is true.
bool AppendFile(const std::string& src, const std::string& dst);
// Moves each file of `nameprefix` in `src_dir` into today's file of
// `dest_dir`, by appending it and deleting it; the first failure stops.
void MoveOldFiles(const std::string& src_dir, const std::string& dest_dir, const std::string& nameprefix,
                  const char* prefix, const Folders& folders);

// The one day file that a log has open at a time.
class DayFile {
public:
    // Opens today's file in `dir`, or keeps the open one while it is of
    // today and of the same folder. When the wall clock went back, the last
    // file is opened again rather than an older day's; when it jumped ahead
    // of the tick count by more than 300 s, a note block says so.
    bool Open(const std::string& dir, const char* prefix, const Folders& folders, BlockMaker make);
    void Close();
    FILE* File() const { return m_file; }
    // Forgets the last file and its times.
    void ForgetLast();

private:
    FILE* m_file = nullptr;
    time_t m_openTime = 0;
    std::string m_dir;
    time_t m_lastTime = 0;
    uint64_t m_lastTick = 0;
    char m_lastPath[1024] = {0};
};

}  // namespace xlog_files
