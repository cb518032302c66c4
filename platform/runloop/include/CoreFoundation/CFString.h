#pragma once

// Strings (UTF-8 inside), created, read and split.

#include <stddef.h>
#include <stdint.h>

#include "CoreFoundation/CFBase.h"

typedef uint32_t CFStringEncoding;
#define kCFStringEncodingUTF8 ((CFStringEncoding)0x08000100)
typedef const struct __CFString* CFStringRef;
typedef const struct __CFArray* CFArrayRef;

// --- Strings (UTF-8 inside) -------------------------------------------------

CFTypeID CFStringGetTypeID(void);
// A constant string that lives for the whole process; CFRetain/CFRelease do nothing on it.
CFStringRef __CFStringMakeConstantString(const char* text);
#define CFSTR(text) __CFStringMakeConstantString("" text "")
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* text, CFStringEncoding encoding);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
// Length in UTF-16 units, as the platform counts.
CFIndex CFStringGetLength(CFStringRef string);
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);
CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef alloc, CFStringRef string,
                                                  CFStringRef separator);
