/*
 * Collects log messages in memory and sends them out when the logging object is destroyed. Numbers
 * become text through render, DoTypeSafeFormat merges argument texts into the message, and the
 * XLogger destructor stamps the time, asks the hook, then writes or asserts. XScopeTracer instead
 * writes one line on entry and a second on exit with the elapsed time.
 */
#include "xlogger/xlogger.h"

#include <stdio.h>
#include <string.h>

namespace {

const char kDigitsLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kDigitsUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Digits come from the remainders of the value itself, so the most negative
// value needs no negation.
template <typename T>
char* render(T value, char* buf, unsigned radix, bool upper) {
    const char* digits = upper ? kDigitsUpper : kDigitsLower;
    // Radix 2 is the longest case, with 64 digits for a 64-bit value; the sign goes straight to
    // buf.
    char tmp[72];
    int n = 0;
    bool negative = value < 0;
    do {
        T rem = value % static_cast<T>(radix);
        // For -128 in radix 10 the remainders are -8, -2 and -1, stored as "821" and copied out
        // backwards after the sign.
        tmp[n++] = digits[rem < 0 ? -rem : rem];
        value /= static_cast<T>(radix);
    } while (value != 0);
    char* out = buf;
    if (negative) *out++ = '-';
    while (n > 0) *out++ = tmp[--n];
    *out = '\0';
    return buf;
}

}  // namespace

// The caller provides the room: a 32-bit int in radix 2 can need 34 bytes with sign and
// terminator.
char* string_cast_itoa(int value, char* buf, unsigned char radix, bool upper) {
    if (radix < 2 || radix > 36) {
        strcpy(buf, "itoa err");
        return buf;
    }
    return render(value, buf, radix, upper);
}

string_cast::string_cast(long long v) : m_str(render(v, m_buf, 10, false)) {}

string_cast::string_cast(unsigned long long v) : m_str(render(v, m_buf, 10, false)) {}

XLogger::XLogger(TLogLevel level, const char* tag, const char* file, const char* func, int line,
                 FilterHook hook)
    : m_hook(hook) {
    m_info.level = level;
    m_info.tag = tag;
    m_info.filename = file;
    m_info.func_name = func;
    m_info.line = line;
    m_info.timeval.tv_sec = 0;
    m_info.timeval.tv_usec = 0;
    m_info.pid = -1;
    m_info.tid = -1;
    m_info.maintid = -1;
    m_message.reserve(512);
}

XLogger::~XLogger() {
    // An empty message is dropped, but an assertion still goes out, because m_exp has something to
    // say without a message.
    if (m_message.empty() && !m_isassert) return;
    gettimeofday(&m_info.timeval, nullptr);
    // A hook returning false discards the record, assertions included.
    if (m_hook != nullptr && !m_hook(m_info, m_message)) return;
    const XLoggerInfo* info = m_isinfonull ? nullptr : &m_info;
    if (m_isassert) {
        xlogger_Assert(info, m_exp, m_message.c_str());
    } else {
        xlogger_Write(info, m_message.c_str());
    }
}

// Expands %0 to %9 by index and %_ by the number of placeholders filled so far, appending to
// m_message. With the arguments "a" and "b", "%1-%_" gives "b-b": %1 raises the count to 1, so %_
// also takes args[1].
XLogger& XLogger::DoTypeSafeFormat(const char* format, const string_cast** args) {
    if (format == nullptr) return *this;
    int count = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            m_message += *p;
            continue;
        }
        char c = p[1];
        if (c == '%') {
            m_message += '%';
            ++p;
            continue;
        }
        int index;
        if (c >= '0' && c <= '9') {
            index = c - '0';
        } else if (c == '_') {
            index = count;
        } else {
            // A malformed placeholder makes the record fatal and leaves a notice in the text. What
            // was appended before stays, and the rest of the format is dropped. A lone % at the
            // end arrives here with c as the terminator.
            m_info.level = LevelFatal;
            m_message += "{!!! void XLogger::DoTypeSafeFormat: %";
            if (c != '\0') m_message += c;
            m_message += " not fit mode !!!}";
            return *this;
        }
        ++p;
        // args needs a readable slot for every index used below 16, null where no argument exists.
        // Repeated %_ can count to 16 or beyond, which is treated as a missing argument.
        const string_cast* arg = index < 16 && args != nullptr ? args[index] : nullptr;
        if (arg == nullptr || arg->str() == nullptr) {
            m_info.level = LevelFatal;
            char notice[128];
            snprintf(notice, sizeof(notice), "{!!! void XLogger::DoTypeSafeFormat: _args[%d]%s == NULL !!!}",
                     index, arg == nullptr ? "" : "->str()");
            m_message += notice;
            return *this;
        }
        m_message += arg->str();
        ++count;
    }
    return *this;
}

// Whether to trace is decided once, on entry, so the exit line matches the entry line even if the
// level changes in between.
XScopeTracer::XScopeTracer(TLogLevel level, const char* tag, const char* name, const char* file,
                           const char* func, int line, const char* text)
    : m_enable(xlogger_IsEnabledFor(level) != 0) {
    m_name[0] = '\0';
    memset(&m_info, 0, sizeof(m_info));
    m_begin.tv_sec = 0;
    m_begin.tv_usec = 0;
    if (!m_enable) return;

    m_info.level = level;
    m_info.tag = tag;
    m_info.filename = file;
    m_info.func_name = func;
    m_info.line = line;
    gettimeofday(&m_info.timeval, nullptr);
    m_info.pid = -1;
    m_info.tid = -1;
    m_info.maintid = -1;
    snprintf(m_name, sizeof(m_name), "%s", name != nullptr ? name : "");
    // Kept apart because the destructor overwrites the time in m_info.
    m_begin = m_info.timeval;

    char buf[1024];
    snprintf(buf, sizeof(buf), "-> %s %s", m_name, text != nullptr ? text : "");
    xlogger_Write(&m_info, buf);
}

XScopeTracer::~XScopeTracer() {
    if (!m_enable) return;
    gettimeofday(&m_info.timeval, nullptr);
    // The microsecond part may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200 ms.
    long elapsed =
        (m_info.timeval.tv_sec - m_begin.tv_sec) * 1000 + (m_info.timeval.tv_usec - m_begin.tv_usec) / 1000;
    char buf[1024];
    snprintf(buf, sizeof(buf), "<- %s +%ld, %s", m_name, elapsed, m_exitmsg.c_str());
    xlogger_Write(&m_info, buf);
}
