#pragma once

// Debug checks: in a debug build a failed check prints the condition to
// standard error and stops the process; in a release build it costs nothing.

#include <cstdio>
#include <cstdlib>

#ifdef NDEBUG
#define DCHECK(condition) \
    do {                  \
    } while (false && (condition))
#else
#define DCHECK(condition)                                                                      \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: Check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)
#endif
#define DCHECK_EQ(a, b) DCHECK((a) == (b))
