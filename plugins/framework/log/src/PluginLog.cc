#include "plugins/framework/log/PluginLog.h"

#include <string.h>

#include <new>

#include "plugins/framework/log/LogHelper.h"
#include "plugins/framework/log/StringUtil.h"
#include "plugins/framework/log/VornLog.h"

VornLog* g_pVornLog = nullptr;
uint32_t g_nLogErrNo = 0;

namespace {

// The flat functions that need a logger start here.
bool haveLogger() {
    if (g_pVornLog != nullptr) return true;
    g_nLogErrNo = VORNLOG_ERR_NOT_INIT;
    return false;
}

void destroyLogger() {
    delete g_pVornLog;
    g_pVornLog = nullptr;
}

}  // namespace

int InitLog(const char* dir, const char* module, float ratio, long capacity, LOG_LEVEL level) {
    if (dir == nullptr || module == nullptr) {
        g_nLogErrNo = VORNLOG_ERR_INVALID_ARG;
        return 0;
    }
    if (g_pVornLog != nullptr) {
        g_pVornLog->Uninit();
        destroyLogger();
    }
    VornLog* logger = new (std::nothrow) VornLog;
    if (logger == nullptr) {
        g_nLogErrNo = VORNLOG_ERR_NOT_INIT;
        return 0;
    }
    g_pVornLog = logger;
    // A folder that does not fit the configuration's field is refused, not cut.
    if (strlen(dir) >= sizeof(LogConfig::dir)) {
        logger->setLastError(VORNLOG_ERR_INVALID_ARG);
        return 0;
    }
    LogConfig config;
    memset(&config, 0, sizeof(config));
    config.ratio = ratio;
    config.capacity = capacity;
    config.level = level;
    memcpy(config.dir, dir, strlen(dir) + 1);
    return logger->Init(&config, module) ? 1 : 0;
}

int UninitLog() {
    if (!haveLogger()) return 0;
    bool ok = g_pVornLog->Uninit();
    destroyLogger();
    return ok ? 1 : 0;
}

int SetLogLevel(LOG_LEVEL level) {
    if (!haveLogger()) return 0;
    return g_pVornLog->SetLevel(level) ? 1 : 0;
}

LOG_LEVEL GetCurLogLevel() {
    if (!haveLogger()) return LOG_UNKNOWN;
    return g_pVornLog->level();
}

int GenerateLogFileName(char* buffer) {
    if (!haveLogger()) return 0;
    return g_pVornLog->GenerateLogFileName(buffer) ? 1 : 0;
}

int GetLogFileName(char* buffer) {
    if (!haveLogger()) return 0;
    return g_pVornLog->GetFilePath(buffer) ? 1 : 0;
}

int AddModuleConsoleLog(const char* module) {
    if (!haveLogger()) return 0;
    return g_pVornLog->AddModuleConsoleLog(module) ? 1 : 0;
}

int TraceToFile(const char* module, const char* file, unsigned line, long level, const char* format, ...) {
    if (!haveLogger()) return 0;
    va_list arguments;
    va_start(arguments, format);
    bool ok = g_pVornLog->TraceToFile(module, file, line, static_cast<LOG_LEVEL>(static_cast<int32_t>(level)),
                                      format, arguments);
    va_end(arguments);
    return ok ? 1 : 0;
}

int TraceToFileEx(const char* module, const char* file, unsigned line, LOG_LEVEL level, const char* format,
                  va_list arguments) {
    if (!haveLogger()) return 0;
    return g_pVornLog->TraceToFile(module, file, line, level, format, arguments) ? 1 : 0;
}

int TraceToFileInStream(const char* module, const char* file, unsigned line, long level, const char* text) {
    if (!haveLogger()) return 0;
    return g_pVornLog->TraceToFileInStream(module, file, line,
                                           static_cast<LOG_LEVEL>(static_cast<int32_t>(level)), text)
               ? 1
               : 0;
}

int TraceErrorReport(unsigned code, const char* module, const char* file, unsigned line) {
    return TraceToFile(module, file, line, 4, "Error 0x%08X.", code);
}

uint32_t GetLogErr() { return g_pVornLog != nullptr ? g_pVornLog->lastError() : g_nLogErrNo; }

VornLog* getVornLog() { return g_pVornLog; }

void TDebug(const char* format, ...) {
    if (format == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    std::string text = Vorn::StringUtil::vsprintf(format, arguments);
    va_end(arguments);
    LogHelper::LogToConsole(LOG_DEBUG, text.c_str());
}
