#pragma once

// Reports a failed system call with an expression text that names the error:
// "0 == EBUSY" for a listed error, "0 == ret" for any other.
//
//   THREAD_REPORT_ERROR(ret, THREAD_ERR(EBUSY), THREAD_ERR(EINVAL));
//   THREAD_REPORT_ERROR_D(...)  does the same with the message "%d" and the error.

#include <errno.h>

#include <initializer_list>

struct ThreadErrorName {
    int code;
    const char* expression;
};

void thread_report_error(const char* file, int line, const char* func, int ret, bool with_number,
                         std::initializer_list<ThreadErrorName> names);

#define THREAD_ERR(e) \
    ThreadErrorName { e, "0 == " #e }
#define THREAD_REPORT_ERROR(ret, ...) \
    thread_report_error(__FILE__, __LINE__, __FUNCTION__, ret, false, {__VA_ARGS__})
#define THREAD_REPORT_ERROR_D(ret, ...) \
    thread_report_error(__FILE__, __LINE__, __FUNCTION__, ret, true, {__VA_ARGS__})
