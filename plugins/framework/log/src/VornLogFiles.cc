// The file side of VornLog: the folder, its trimming, the file names and the
// Boost.Log text-file sink.
//
// The folder is shared with other programs' logs and may hold links. Its scans
// read entries with fstatat(AT_SYMLINK_NOFOLLOW) through the folder's
// descriptor, count and remove only regular files, and remove them with
// unlinkat, so that a link is never followed: neither its target's size nor a
// looping tree is counted, and nothing is deleted through it.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/log/attributes/current_process_id.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/make_shared.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>
#include <iostream>
#include <map>
#include <string>

#include "BundleSinks.h"
#include "LogFiles.h"
#include "LogNames.h"
#include "plugins/framework/log/LogRecordLine.h"
#include "plugins/framework/log/PluginLog.h"
#include "plugins/framework/log/VornLog.h"

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace keywords = boost::log::keywords;

namespace {

const uintmax_t kRotationSize = 31457280;       // 30 MiB
const uintmax_t kCollectorMaxSize = 125829120;  // 120 MiB
const uintmax_t kCollectorMinFree = 157286400;  // 150 MiB
const mode_t kFolderMode = 0775;

// An open folder, closed on scope exit.
class Folder {
public:
    explicit Folder(const char* path) : m_dir(path != nullptr ? opendir(path) : nullptr) {}
    Folder(int parent, const char* name) : m_dir(nullptr) {
        int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            m_dir = fdopendir(fd);
            if (m_dir == nullptr) close(fd);
        }
    }
    ~Folder() {
        if (m_dir != nullptr) closedir(m_dir);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool isOpen() const { return m_dir != nullptr; }
    int fd() const { return dirfd(m_dir); }
    // The next entry other than "." and ".."; null at the end.
    const char* next() {
        while (dirent* entry = readdir(m_dir)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) return entry->d_name;
        }
        return nullptr;
    }

private:
    DIR* m_dir;
};

// Whether "<folder>/<name>" fits a 260-byte path buffer; an entry that does
// not is left alone rather than reached through a cut path.
bool joinedPathFits(const char* folder, const char* name) {
    return strlen(folder) + 1 + strlen(name) < VORNLOG_PATH_SIZE;
}

struct FileEntry {
    std::string name;
    off_t size;
};

// The folder's regular files by modification time in seconds, oldest first;
// equal times keep the listing's order. filter sees the joined path.
template <typename Filter>
std::multimap<time_t, FileEntry> listFiles(Folder& folder, const char* path, Filter filter) {
    std::multimap<time_t, FileEntry> files;
    while (const char* name = folder.next()) {
        if (!joinedPathFits(path, name)) continue;
        struct stat status;
        if (fstatat(folder.fd(), name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (!filter(std::string(path) + "/" + name)) continue;
        files.emplace(status.st_mtime, FileEntry{name, status.st_size});
    }
    return files;
}

// Removes a regular file of the folder; its size now, or -1 when it is no
// longer a regular file or could not be removed.
off_t removeFile(Folder& folder, const std::string& name) {
    struct stat status;
    if (fstatat(folder.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return -1;
    if (unlinkat(folder.fd(), name.c_str(), 0) != 0) return -1;
    return status.st_size;
}

long folderSize(Folder& folder, const std::string& path) {
    long total = 0;
    while (const char* name = folder.next()) {
        std::string entryPath = path + "/" + name;
        if (entryPath.size() >= VORNLOG_PATH_SIZE) continue;
        struct stat status;
        if (fstatat(folder.fd(), name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            Folder sub(folder.fd(), name);
            if (sub.isOpen()) total += folderSize(sub, entryPath);
        } else if (S_ISREG(status.st_mode)) {
            int fd = openat(folder.fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            off_t end = lseek(fd, 0, SEEK_END);
            if (end > 0) total += end;
            close(fd);
        }
    }
    return total;
}

// The "TimeStamp" attribute as "%Y%m%d %H:%M:%S.%f".
void writeTimeStamp(const logging::record_view& record, logging::formatting_ostream& stream) {
    auto stamp = logging::extract<boost::posix_time::ptime>("TimeStamp", record);
    if (!stamp || stamp->is_special()) return;
    boost::gregorian::date day = stamp->date();
    boost::posix_time::time_duration time = stamp->time_of_day();
    char text[64];
    long long fraction = time.total_microseconds() % 1000000;
    snprintf(text, sizeof(text), "%04d%02d%02d %02d:%02d:%02d.%06lld", static_cast<int>(day.year()),
             static_cast<int>(day.month()), static_cast<int>(day.day()), static_cast<int>(time.hours()),
             static_cast<int>(time.minutes()), static_cast<int>(time.seconds()), fraction);
    stream << text;
}

void writeLevel(const logging::record_view& record, logging::formatting_ostream& stream) {
    if (auto level = logging::extract<LOG_LEVEL>("Severity", record)) stream << recordLevelName(*level);
}

void writeMessage(const logging::record_view& record, logging::formatting_ostream& stream) {
    if (auto message = logging::extract<std::string>("Message", record)) stream << *message;
}

// The console sink's line: time stamp, level name, message.
void formatConsoleRecord(const logging::record_view& record, logging::formatting_ostream& stream) {
    writeTimeStamp(record, stream);
    stream << ' ';
    writeLevel(record, stream);
    stream << ' ';
    writeMessage(record, stream);
}

}  // namespace

void formatFileRecord(const logging::record_view& record, logging::formatting_ostream& stream) {
    writeTimeStamp(record, stream);
    stream << ' ';
    writeLevel(record, stream);
    stream << ' ';
    if (auto pid = logging::extract<logging::attributes::current_process_id::value_type>("ProcessID", record))
        stream << *pid;
    stream << ' ';
    if (auto tid = logging::extract<logging::attributes::current_thread_id::value_type>("ThreadID", record))
        stream << *tid;
    stream << ' ';
    writeMessage(record, stream);
}

bool formatLogFileName(char* buffer, size_t size, const char* folder, const char* module,
                       const struct tm& local, int milliseconds) {
    char date[64];
    snprintf(date, sizeof(date), "%.4d-%.2d-%.2d[%.2d-%.2d-%.2d-%.3d]", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
    char path[2 * VORNLOG_PATH_SIZE + 80];
    int n = snprintf(path, sizeof(path), "%s%s%s_%s.log", folder, "/", module, date);
    if (n < 0 || static_cast<size_t>(n) >= size) return false;
    memcpy(buffer, path, static_cast<size_t>(n) + 1);
    return true;
}

std::string fileNamePattern(const std::string& path) {
    static const std::string kExtension = ".log";
    if (path.size() >= kExtension.size() &&
        path.compare(path.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
        return path.substr(0, path.size() - kExtension.size()) + ".%N.log";
    }
    return path + ".%N.log";
}

bool VornLog::AvaliableDir(const char* path) {
    if (path == nullptr) {
        m_nErrorCode = VORNLOG_ERR_INVALID_ARG;
        return false;
    }
    if (access(path, F_OK) == 0) return true;
    std::string text = path;
    size_t first = text.find('/');
    if (first == std::string::npos || text.find('/', first + 1) == std::string::npos) {
        m_nErrorCode = VORNLOG_ERR_DIR_PATH;
        return false;
    }
    for (size_t slash = text.find('/', first + 1); slash != std::string::npos;
         slash = text.find('/', slash + 1)) {
        std::string prefix = text.substr(0, slash);
        if (access(prefix.c_str(), F_OK) != 0 && mkdir(prefix.c_str(), kFolderMode) != 0) {
            m_nErrorCode = VORNLOG_ERR_MKDIR;
            return false;
        }
    }
    if (text.back() != '/' && mkdir(path, kFolderMode) != 0) {
        m_nErrorCode = VORNLOG_ERR_MKDIR;
        return false;
    }
    return true;
}

void VornLog::DeleteLogFilesByCapacity(char* folder, long long capacity) {
    Folder dir(folder);
    if (!dir.isOpen()) return;
    std::multimap<time_t, FileEntry> files = listFiles(dir, folder, [](const std::string&) { return true; });
    long long total = 0;
    for (const auto& file : files) total += file.second.size;
    for (auto it = files.begin(); it != files.end() && total > capacity; ++it) {
        off_t size = removeFile(dir, it->second.name);
        total -= size >= 0 ? size : it->second.size;
    }
}

bool VornLog::GenerateLogFileName(char* buffer) {
    if (buffer == nullptr || m_config.dir[0] == '\0') return false;
    struct timeval now;
    struct tm local;
    memset(&local, 0, sizeof(local));
    int milliseconds = 0;
    if (gettimeofday(&now, nullptr) == 0) {
        time_t seconds = now.tv_sec;
        if (localtime_r(&seconds, &local) == nullptr) memset(&local, 0, sizeof(local));
        milliseconds = static_cast<int>(now.tv_usec / 1000);
    }
    if (!formatLogFileName(buffer, VORNLOG_PATH_SIZE, m_config.dir, m_szModule, local, milliseconds)) {
        m_nErrorCode = VORNLOG_ERR_INVALID_ARG;
        return false;
    }
    return true;
}

bool VornLog::GetFilePath(char* buffer) {
    if (buffer == nullptr) {
        m_nErrorCode = VORNLOG_ERR_INVALID_ARG;
        return false;
    }
    memcpy(buffer, m_szLogFilePath, strlen(m_szLogFilePath) + 1);
    return true;
}

bool VornLog::ConfigLogToFileSink(const char* folder, const char* path) {
    try {
        m_pFileSink = boost::make_shared<FileSink>(keywords::file_name = fileNamePattern(path),
                                                   keywords::rotation_size = kRotationSize,
                                                   keywords::auto_flush = true);
        {
            auto backend = m_pFileSink->locked_backend();
            // The backend adds one line feed to every record, whatever the message ends with.
            backend->set_auto_newline_mode(sinks::always_insert);
            backend->set_file_collector(
                sinks::file::make_collector(keywords::target = folder, keywords::max_size = kCollectorMaxSize,
                                            keywords::min_free_space = kCollectorMinFree));
            backend->scan_for_files();
        }
        m_pFileSink->set_formatter(&formatFileRecord);
        logging::add_common_attributes();
        bundle_sinks::attach(m_pFileSink);
        return true;
    } catch (...) {
        m_nErrorCode = VORNLOG_ERR_SINK_SETUP;
        return false;
    }
}

bool VornLog::ConfigLogToConsoleSink() {
    try {
        typedef sinks::synchronous_sink<sinks::text_ostream_backend> ConsoleSink;
        auto sink = boost::make_shared<ConsoleSink>();
        sink->locked_backend()->add_stream(boost::shared_ptr<std::ostream>(&std::clog, [](std::ostream*) {}));
        sink->set_formatter(&formatConsoleRecord);
        // No level filter; only the bundle's own records.
        sink->set_filter(bundle_sinks::bundleFilter());
        logging::add_common_attributes();
        bundle_sinks::attach(sink);
        return true;
    } catch (...) {
        m_nErrorCode = VORNLOG_ERR_SINK_SETUP;
        return false;
    }
}

bool VornLog::CleanUpFolder(const char* folder, long capacity, double ratio) {
    if (folder == nullptr) return false;
    long total = GetFolderSize(folder);
    if (total > capacity) {
        long need = total - static_cast<long>((1.0 - ratio) * static_cast<double>(capacity));
        long deleted = ClearReal(folder, need);
        TDebug("Current folder file size: %ld, need delete size: %ld, deleted: %ld.", total, need, deleted);
    }
    return true;
}

long VornLog::ClearReal(const char* folder, long bytes) {
    if (folder == nullptr || bytes <= 0) return 0;
    Folder dir(folder);
    if (!dir.isOpen()) return 0;
    std::multimap<time_t, FileEntry> files = listFiles(dir, folder, [](const std::string&) { return true; });
    long deleted = 0;
    for (auto it = files.begin(); it != files.end() && deleted < bytes; ++it) {
        off_t size = removeFile(dir, it->second.name);
        if (size >= 0) deleted += size;
    }
    return deleted;
}

void VornLog::DeleteLogFilesByCount(char* folder, int keep) {
    Folder dir(folder);
    if (!dir.isOpen()) return;
    std::multimap<time_t, FileEntry> files = listFiles(
        dir, folder, [](const std::string& path) { return path.find("KvexVornSDK_") != std::string::npos; });
    long excess = static_cast<long>(files.size()) - (keep > 0 ? keep : 0);
    for (auto it = files.begin(); it != files.end() && excess > 0; ++it, --excess)
        removeFile(dir, it->second.name);
}

bool VornLog::IsDirExist(const char* path) { return path != nullptr && access(path, F_OK) == 0; }

bool VornLog::GetFileNameFromPath(const char* path, char* out) {
    if (path == nullptr || out == nullptr) return false;
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    size_t length = strlen(base);
    if (length >= VORNLOG_PATH_SIZE) return false;
    memcpy(out, base, length + 1);
    return true;
}

long GetFolderSize(const char* folder) {
    if (folder == nullptr) return 0;
    Folder dir(folder);
    if (!dir.isOpen()) return 0;
    return folderSize(dir, folder);
}
