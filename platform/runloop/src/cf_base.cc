/*
 * Keeps the reference count inside each CFRuntimeObject, reached by casting the untyped handle,
 * and reads the wall clock.
 */
#include <time.h>

#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFRuntime.h"

namespace {

// Seconds from 1970-01-01 to 2001-01-01.
const double kAbsoluteTimeIntervalSince1970 = 978307200.0;

CFRuntimeObject* object(CFTypeRef ref) { return static_cast<CFRuntimeObject*>(const_cast<void*>(ref)); }

}  // namespace

CFTypeRef CFRetain(CFTypeRef ref) {
    if (ref != nullptr) object(ref)->m_retainCount.fetch_add(1, std::memory_order_relaxed);
    return ref;
}

void CFRelease(CFTypeRef ref) {
    if (ref == nullptr) return;
    CFRuntimeObject* o = object(ref);
    // Release ordering publishes this thread's writes and acquire ordering lets the last holder
    // see them all before the destructor runs.
    if (o->m_retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete o;
}

CFIndex CFGetRetainCount(CFTypeRef ref) {
    return ref != nullptr ? object(ref)->m_retainCount.load(std::memory_order_relaxed) : 0;
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) - kAbsoluteTimeIntervalSince1970 + ts.tv_nsec / 1e9;
}
