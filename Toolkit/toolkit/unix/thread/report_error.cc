/*
 * Picks the text for a failed call by searching the caller's list of known error numbers, the
 * first match winning, and passes it to the assertion report.
 */
#include "unix/thread/report_error.h"

#include "assert/__assert.h"

void thread_report_error(const char* file, int line, const char* func, int ret, bool with_number,
                         std::initializer_list<ThreadErrorName> names) {
    const char* expression = "0 == ret";
    for (const ThreadErrorName& name : names) {
        if (name.code == ret) {
            expression = name.expression;
            break;
        }
    }
    if (with_number) {
        __ASSERT2(file, line, func, expression, "%d", ret);
    } else {
        __ASSERT(file, line, func, expression);
    }
}
