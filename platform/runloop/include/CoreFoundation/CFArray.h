/*
 * Declares the handles for ordered arrays of untyped pointers, with the calls that build them and
 * read them back by index.
 */
#pragma once

// Arrays; they retain their elements.

#include <stddef.h>
#include <stdint.h>

#include "CoreFoundation/CFBase.h"

typedef const struct __CFArray* CFArrayRef;
// Converts implicitly to CFArrayRef, so the read calls take both kinds, while appending to a
// CFArrayRef does not compile.
typedef struct __CFArray* CFMutableArrayRef;

// --- Arrays (elements retained) -------------------------------------------

typedef struct {
    CFIndex version;
} CFArrayCallBacks;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

CFTypeID CFArrayGetTypeID(void);
CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex count,
                         const CFArrayCallBacks* callBacks);
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                       const CFArrayCallBacks* callBacks);
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
CFIndex CFArrayGetCount(CFArrayRef array);
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
