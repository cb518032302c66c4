#pragma once

// Precondition reports of the whole toolkit. A failed check writes a LevelFatal
// record "[ASSERT(" expression ")]" followed by the optional message (cut to
// 4095 bytes in all), with an empty tag and the caller's file, function and
// line, and the operation goes on. Only after ENABLE_ASSERT does a failed check
// stop the process (with the standard assertion failure) once it is logged.
//
// Use the macros: ASSERT(expr) and ASSERT2(expr, printf-format, ...). The
// expression text is part of the log line, so it is spelled exactly as written.

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

void __ASSERT(const char* file, int line, const char* func, const char* expression);
void __ASSERT2(const char* file, int line, const char* func, const char* expression, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void __ASSERTV2(const char* file, int line, const char* func, const char* expression, const char* format,
                va_list list);

void ENABLE_ASSERT(void);
void DISABLE_ASSERT(void);  // the initial state
int IS_ASSERT_ENABLE(void);

#ifdef __cplusplus
}
#endif

#define ASSERT(e) ((e) ? (void)0 : __ASSERT(__FILE__, __LINE__, __FUNCTION__, #e))
#define ASSERT2(e, fmt, ...) \
    ((e) ? (void)0 : __ASSERT2(__FILE__, __LINE__, __FUNCTION__, #e, fmt, ##__VA_ARGS__))
