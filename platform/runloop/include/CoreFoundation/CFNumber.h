/*
 * Declares boxed numbers, passed in and out through an untyped pointer, and the two constant
 * boolean objects.
 */
#pragma once

// Numbers and booleans.

#include <stddef.h>
#include <stdint.h>

#include "CoreFoundation/CFBase.h"

typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFBoolean* CFBooleanRef;

// --- Numbers and booleans ---------------------------------------------------

typedef enum { kCFNumberSInt32Type = 3, kCFNumberSInt64Type = 4, kCFNumberDoubleType = 13 } CFNumberType;
CFTypeID CFNumberGetTypeID(void);
// `value` must point to a variable of the kind `type` names, such as an int64_t for
// kCFNumberSInt64Type; the compiler cannot check it.
CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* value);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value);
CFTypeID CFBooleanGetTypeID(void);
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
Boolean CFBooleanGetValue(CFBooleanRef boolean);
