#include "plugins/framework/log/VornLog.h"

#include <string.h>

#include <boost/log/keywords/channel.hpp>
#include <boost/log/keywords/severity.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>

#include "BundleSinks.h"
#include "LogNames.h"
#include "plugins/framework/log/LogHelper.h"
#include "plugins/framework/log/StringUtil.h"

namespace logging = boost::log;

namespace {

// The text after the last "/" or "\" of file; all of it when it holds neither.
const char* baseName(const char* file) {
    const char* base = file;
    for (const char* p = file; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

// The head of every record: "module file:line ", each field CSV-quoted,
// with the base name of `file`.
std::string recordHead(VornLog& log, const char* module, const char* file, unsigned line) {
    std::string moduleField, fileField;
    log.TransfromFieldToCsv(module, moduleField);
    log.TransfromFieldToCsv(file != nullptr ? baseName(file) : nullptr, fileField);
    std::string head = moduleField;
    head += ' ';
    head += fileField;
    head += ':';
    head += Vorn::StringUtil::stringFromUInt(line);
    head += ' ';
    return head;
}

}  // namespace

const char* consoleLevelName(LOG_LEVEL level) {
    switch (level) {
        case LOG_DEFAULT:
            return "LOG_DEFAULT";
        case LOG_DEBUG:
            return "LOG_DEBUG";
        case LOG_INFO:
            return "LOG_INFO";
        case LOG_WARN:
            return "LOG_WARN";
        case LOG_ERROR:
            return "LOG_ERROR";
        case LOG_FATAL:
            return "LOG_FATAL";
        default:
            return "LOG_UNKNOWN";
    }
}

std::string recordLevelName(LOG_LEVEL level) {
    static const char* const kNames[] = {"trace", "debug", "info", "warning", "error", "emerg", "none"};
    if (level >= LOG_DEFAULT && level <= LOG_UNKNOWN) return kNames[level];
    return std::to_string(static_cast<int32_t>(level));
}

VornLog::VornLog() : m_nErrorCode(0), m_bInit(false) {
    memset(m_szLogFilePath, 0, sizeof(m_szLogFilePath));
    memset(m_szModule, 0, sizeof(m_szModule));
    memset(&m_config, 0, sizeof(m_config));
}

VornLog::~VornLog() = default;

bool VornLog::Init(const LogConfig* config, const char* module) {
    if (module == nullptr || config == nullptr || strlen(module) >= sizeof(m_szModule) ||
        strnlen(config->dir, sizeof(config->dir)) >= sizeof(config->dir)) {
        m_nErrorCode = VORNLOG_ERR_INVALID_ARG;
        return false;
    }
    if (m_bInit) {
        m_nErrorCode = VORNLOG_ERR_ALREADY_INIT;
        return false;
    }
    m_config = *config;
    memcpy(m_szModule, module, strlen(module) + 1);
    if (m_config.dir[0] == '\0') {
        m_nErrorCode = VORNLOG_ERR_EMPTY_DIR;
        return false;
    }
    if (!AvaliableDir(m_config.dir)) return false;
    DeleteLogFilesByCapacity(m_config.dir, 367001600LL);
    if (!GenerateLogFileName(m_szLogFilePath)) return false;
    if (!ConfigLogToFileSink(m_config.dir, m_szLogFilePath)) return false;
    if (static_cast<uint32_t>(m_config.level) > LOG_UNKNOWN) {
        // The sink must not stay on the core without its filter: it would
        // take every record of every later logger of the bundle.
        bundle_sinks::detach(m_pFileSink);
        m_pFileSink.reset();
        m_nErrorCode = VORNLOG_ERR_INVALID_LEVEL;
        return false;
    }
    m_pFileSink->set_filter(bundle_sinks::levelFilter(m_config.level));
    m_bInit = true;
    return true;
}

bool VornLog::Uninit() {
    if (!m_bInit) {
        m_nErrorCode = VORNLOG_ERR_NOT_INIT;
        return false;
    }
    try {
        if (m_pFileSink) m_pFileSink->flush();
        bundle_sinks::detachAll();
    } catch (...) {
        m_nErrorCode = VORNLOG_ERR_WRITE;
    }
    m_bInit = false;
    return true;
}

bool VornLog::SetLevel(LOG_LEVEL level) {
    if (static_cast<uint32_t>(level) > LOG_UNKNOWN) {
        m_nErrorCode = VORNLOG_ERR_INVALID_LEVEL;
        return false;
    }
    if (!m_pFileSink) {
        // Init stopped before the sink existed: there is nothing to filter.
        m_nErrorCode = VORNLOG_ERR_NOT_INIT;
        return false;
    }
    m_pFileSink->set_filter(bundle_sinks::levelFilter(level));
    m_config.level = level;
    return true;
}

bool VornLog::AddModuleConsoleLog(const char* module) {
    if (module == nullptr) return false;
    for (const std::string& name : m_consoleModules) {
        if (name == module) return false;
    }
    m_consoleModules.emplace_back(module);
    return true;
}

bool VornLog::isSupportConsoleLog(const char* module) {
    if (module == nullptr || m_consoleModules.empty()) return false;
    for (const std::string& name : m_consoleModules) {
        if (name == module) return true;
    }
    return false;
}

namespace {

// One short-lived source per record, on this bundle's channel; the core and
// the synchronous sink serialise the writing.
bool pushRecord(LOG_LEVEL level, const std::string& text) {
    logging::sources::severity_channel_logger_mt<LOG_LEVEL, uintptr_t> source(logging::keywords::channel =
                                                                                  bundle_sinks::tag());
    logging::record record = source.open_record(logging::keywords::severity = level);
    if (!record) return true;
    {
        logging::record_ostream stream(record);
        stream << text;
        stream.flush();
    }
    source.push_record(boost::move(record));
    return true;
}

// What both trace calls check first: their arguments, and that the log is
// set up. False with the error code set.
bool canTrace(VornLog& log, const char* module, const char* file, const char* body) {
    // The base name must fit its 260-byte field; a longer one is refused
    // rather than cut into a different name.
    if (module == nullptr || file == nullptr || body == nullptr ||
        strlen(baseName(file)) >= VORNLOG_PATH_SIZE) {
        log.setLastError(VORNLOG_ERR_INVALID_ARG);
        return false;
    }
    if (!log.isInitialized()) {
        log.setLastError(VORNLOG_ERR_NOT_INIT);
        return false;
    }
    return true;
}

}  // namespace

bool VornLog::TraceToFile(const char* module, const char* file, unsigned line, LOG_LEVEL level,
                          const char* format, va_list arguments) {
    if (!canTrace(*this, module, file, format)) return false;
    try {
        std::string text = FormatMsg2String(module, file, line, format, arguments);
        if (isSupportConsoleLog(module)) LogHelper::LogToConsole(level, text.c_str());
        return pushRecord(level, text);
    } catch (...) {
        m_nErrorCode = VORNLOG_ERR_WRITE;
        return false;
    }
}

bool VornLog::TraceToFileInStream(const char* module, const char* file, unsigned line, LOG_LEVEL level,
                                  const char* text) {
    if (!canTrace(*this, module, file, text)) return false;
    try {
        return pushRecord(level, recordHead(*this, module, file, line) + text);
    } catch (...) {
        m_nErrorCode = VORNLOG_ERR_WRITE;
        return false;
    }
}

std::string VornLog::FormatMsg2String(const char* module, const char* file, unsigned line, const char* format,
                                      va_list arguments) {
    return recordHead(*this, module, file, line) +
           Vorn::StringUtil::vsprintf(format != nullptr ? format : "", arguments);
}

bool VornLog::TransfromFieldToCsv(const char* field, std::string& out) {
    if (field == nullptr || *field == '\0') return false;
    out = field;
    size_t length = out.size();
    if (length >= 3 && out.front() == '"' && out.back() == '"') return false;
    if (out.find_first_of(" ,\n\"") == std::string::npos) return true;
    std::string quoted = "\"";
    for (char c : out) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    out.swap(quoted);
    return true;
}
