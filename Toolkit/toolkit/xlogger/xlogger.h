#pragma once

// The logger front end: one record is built on the caller's stack with a
// type-safe, numbered-placeholder format and written when it goes out of scope.
//
//   xinfo2("VornRoute", "CommandLine:%0", argv[i]);
//   xerror2("Wardsvcd", "open %0 failed, errno:%1", path, errno);
//
// Placeholders: "%0".."%9" insert the argument with that index; "%_" inserts
// the argument whose index is the number of insertions so far; "%%" is a
// percent sign. A missing argument or any other placeholder ends the message
// with a notice and raises the record to LevelFatal. Arguments are texts
// (const char*, std::string), integers (rendered in decimal) and bools
// ("true"/"false"), at most 16 per statement. The level is tested first, so a
// disabled statement renders none of its arguments.

#include <stdint.h>
#include <sys/time.h>

#include <string>

#include "xlogger/xloggerbase.h"

// Renders `value` in `radix` (2..36) into `buf`, terminated, and returns `buf`;
// "itoa err" for any other radix. Letter digits are upper-case when `upper`.
char* string_cast_itoa(int value, char* buf, unsigned char radix, bool upper);

// One argument of the format: a pointer to its text, which for integers is a
// buffer inside the object. Texts are not copied; they must outlive the statement.
class string_cast {
public:
    string_cast(const char* s) : m_str(s) {}
    string_cast(const std::string& s) : m_str(s.c_str()) {}
    string_cast(bool b) : m_str(b ? "true" : "false") {}
    string_cast(int v) : m_str(string_cast_itoa(v, m_buf, 10, false)) {}
    string_cast(long v) : string_cast(static_cast<long long>(v)) {}
    string_cast(long long v);
    string_cast(unsigned int v) : string_cast(static_cast<unsigned long long>(v)) {}
    string_cast(unsigned long v) : string_cast(static_cast<unsigned long long>(v)) {}
    string_cast(unsigned long long v);
    string_cast(short v) : string_cast(static_cast<int>(v)) {}
    string_cast(unsigned short v) : string_cast(static_cast<int>(v)) {}

    string_cast(const string_cast&) = delete;
    string_cast& operator=(const string_cast&) = delete;

    const char* str() const { return m_str; }

private:
    const char* m_str;
    char m_buf[3072];
};

class XLogger {
public:
    // Returns false to drop the record; may edit it and the message.
    typedef bool (*FilterHook)(XLoggerInfo& info, std::string& message);

    XLogger(TLogLevel level, const char* tag, const char* file, const char* func, int line,
            FilterHook hook = nullptr);
    ~XLogger();  // writes the record

    XLogger(const XLogger&) = delete;
    XLogger& operator=(const XLogger&) = delete;

    // Appends `format` with the null-terminated array of at most 16 arguments.
    XLogger& DoTypeSafeFormat(const char* format, const string_cast** args);

    template <typename... Args>
    XLogger& operator()(const char* format, const Args&... args) {
        static_assert(sizeof...(Args) <= 16, "at most 16 arguments");
        return Format(format, string_cast(args)...);
    }

    // Writes the record through xlogger_Assert with `expression`.
    XLogger& Assert(const char* expression) {
        m_isassert = true;
        m_exp = expression;
        return *this;
    }
    // Hands the text to the sink without its record: a bare line.
    XLogger& NoInfo() {
        m_isinfonull = true;
        return *this;
    }

    const XLoggerInfo& Info() const { return m_info; }
    const std::string& Message() const { return m_message; }

private:
    template <typename... Casts>
    XLogger& Format(const char* format, const Casts&... casts) {
        const string_cast* args[16 + 1] = {&casts...};
        return DoTypeSafeFormat(format, args);
    }

    XLoggerInfo m_info;
    std::string m_message;
    bool m_isassert = false;
    const char* m_exp = nullptr;
    FilterHook m_hook;
    bool m_isinfonull = false;
};

// Logs "-> name text" when built and "<- name +elapsed-ms, " when the scope ends.
class XScopeTracer {
public:
    XScopeTracer(TLogLevel level, const char* tag, const char* name, const char* file, const char* func,
                 int line, const char* text = nullptr);
    ~XScopeTracer();

    XScopeTracer(const XScopeTracer&) = delete;
    XScopeTracer& operator=(const XScopeTracer&) = delete;

private:
    bool m_enable;
    XLoggerInfo m_info;
    char m_name[128];
    struct timeval m_begin;
    std::string m_exitmsg;
};

// Logging statements: level test first, then one record with the caller's
// file, function and line.
#define xlogger2(level, tag, ...)                                                   \
    do {                                                                            \
        if (xlogger_IsEnabledFor(level))                                            \
            XLogger((level), (tag), __FILE__, __FUNCTION__, __LINE__)(__VA_ARGS__); \
    } while (0)

#define xverbose2(tag, ...) xlogger2(LevelVerbose, tag, __VA_ARGS__)
#define xdebug2(tag, ...) xlogger2(LevelDebug, tag, __VA_ARGS__)
#define xinfo2(tag, ...) xlogger2(LevelInfo, tag, __VA_ARGS__)
#define xwarn2(tag, ...) xlogger2(LevelWarn, tag, __VA_ARGS__)
#define xerror2(tag, ...) xlogger2(LevelError, tag, __VA_ARGS__)
#define xfatal2(tag, ...) xlogger2(LevelFatal, tag, __VA_ARGS__)

#define XLOGGER_CAT_(a, b) a##b
#define XLOGGER_CAT(a, b) XLOGGER_CAT_(a, b)
// Traces the enclosing scope at `level`.
#define xscope2(level, tag, name) \
    XScopeTracer XLOGGER_CAT(__xscope_, __LINE__)((level), (tag), (name), __FILE__, __FUNCTION__, __LINE__)
