#include "plugins/framework/log/AutoFunLog.h"

#include "plugins/framework/log/PluginLog.h"

AutoFunLog::AutoFunLog(const char* function, const char* file, unsigned line)
    : m_function(function != nullptr ? function : ""), m_file(file != nullptr ? file : ""), m_line(line) {
    TraceToFile("Unknown", m_file.c_str(), m_line, 2, ">>>>>>>>>> Enter Function: %s.", m_function.c_str());
}

AutoFunLog::~AutoFunLog() {
    TraceToFile("Unknown", m_file.c_str(), m_line, 2, "<<<<<<<<<< Exit Function: %s.", m_function.c_str());
}
