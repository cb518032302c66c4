#pragma once

// The plug-in log: one logger per bundle over Boost.Log, writing records of
// the configured level and above to a rotating text file in the log folder,
// and echoing records of chosen modules to the console. Callers normally use
// the flat functions of PluginLog.h; this class is their implementation.
//
// The bundles of a host process share Boost.Log's core. Each bundle's records
// carry the bundle's own channel, its sinks take only that channel, and its
// Uninit detaches only its own sinks: two bundles in one process never write
// into each other's files.

#include <stdarg.h>

#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/shared_ptr.hpp>
#include <list>
#include <string>

#include "plugins/framework/log/LogDefine.h"

class VornLog {
public:
    typedef boost::log::sinks::synchronous_sink<boost::log::sinks::text_file_backend> FileSink;

    VornLog();
    // Releases the sink reference; detaching from the core is Uninit's work.
    ~VornLog();

    VornLog(const VornLog&) = delete;
    VornLog& operator=(const VornLog&) = delete;

    // Records: Init makes the folder, trims it, names the file and attaches
    // the file sink with the level filter. Uninit flushes and detaches every
    // sink of this bundle's core.
    bool Init(const LogConfig* config, const char* module);
    bool Uninit();
    bool SetLevel(LOG_LEVEL level);
    bool AddModuleConsoleLog(const char* module);
    bool isSupportConsoleLog(const char* module);
    bool TraceToFile(const char* module, const char* file, unsigned line, LOG_LEVEL level, const char* format,
                     va_list arguments);
    bool TraceToFileInStream(const char* module, const char* file, unsigned line, LOG_LEVEL level,
                             const char* text);
    // CSV(module) " " CSV(base name of file) ":" line " " message.
    std::string FormatMsg2String(const char* module, const char* file, unsigned line, const char* format,
                                 va_list arguments);
    // Quotes a field that holds a space, comma, line feed or double quote.
    bool TransfromFieldToCsv(const char* field, std::string& out);

    // Folder and files.
    bool AvaliableDir(const char* path);
    void DeleteLogFilesByCapacity(char* folder, long long capacity);
    // "<dir>/<module>_YYYY-MM-DD[hh-mm-ss-mmm].log" for the present local time
    // into buffer (VORNLOG_PATH_SIZE bytes).
    bool GenerateLogFileName(char* buffer);
    bool GetFilePath(char* buffer);
    bool ConfigLogToFileSink(const char* folder, const char* path);
    bool ConfigLogToConsoleSink();
    bool CleanUpFolder(const char* folder, long capacity, double ratio);
    long ClearReal(const char* folder, long bytes);
    void DeleteLogFilesByCount(char* folder, int keep);
    bool IsDirExist(const char* path);
    // The text after the last "/" or "\" into out (VORNLOG_PATH_SIZE bytes);
    // false when it does not fit.
    bool GetFileNameFromPath(const char* path, char* out);

    uint32_t lastError() const { return static_cast<uint32_t>(m_nErrorCode); }
    void setLastError(uint32_t code) { m_nErrorCode = code; }
    LOG_LEVEL level() const { return m_config.level; }
    bool isInitialized() const { return m_bInit; }

private:
    int64_t m_nErrorCode;
    bool m_bInit;
    char m_szLogFilePath[VORNLOG_PATH_SIZE];
    char m_szModule[VORNLOG_PATH_SIZE];
    LogConfig m_config;
    boost::shared_ptr<FileSink> m_pFileSink;
    std::list<std::string> m_consoleModules;
};

// Total byte size of the regular files in folder and its subfolders; links
// are neither followed nor counted. 0 when the folder cannot be opened.
long GetFolderSize(const char* folder);
