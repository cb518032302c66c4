#pragma once

// Byte buffers: immutable, or mutable ones that their maker fills.

#include <stddef.h>
#include <stdint.h>

#include "CoreFoundation/CFBase.h"

typedef const struct __CFData* CFDataRef;
typedef struct __CFData* CFMutableDataRef;

// --- Data -----------------------------------------------------------------

CFTypeID CFDataGetTypeID(void);
CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
const UInt8* CFDataGetBytePtr(CFDataRef data);
// Empty; `capacity` is a hint.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);
// Bytes added at the end are zero.
void CFDataSetLength(CFMutableDataRef data, CFIndex length);
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data);
