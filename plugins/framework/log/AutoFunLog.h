#pragma once

#include <stdint.h>

#include <string>

// Writes an "Enter Function" record when made and an "Exit Function" record
// when it leaves scope (module "Unknown", level 2).
class AutoFunLog {
public:
    AutoFunLog(const char* function, const char* file, unsigned line);
    ~AutoFunLog();

    AutoFunLog(const AutoFunLog&) = delete;
    AutoFunLog& operator=(const AutoFunLog&) = delete;

private:
    std::string m_function;
    std::string m_file;
    uint32_t m_line;
};
