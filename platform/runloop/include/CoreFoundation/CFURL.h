#pragma once

// File URLs.

#include <stddef.h>
#include <stdint.h>

#include "CoreFoundation/CFBase.h"
#include "CoreFoundation/CFString.h"

typedef const struct __CFURL* CFURLRef;

// --- File URLs --------------------------------------------------------------

typedef enum { kCFURLPOSIXPathStyle = 0 } CFURLPathStyle;
CFTypeID CFURLGetTypeID(void);
// Null for an empty or relative path, or for a path holding a zero byte.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer, CFIndex length,
                                                 Boolean isDirectory);
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef path, CFURLPathStyle style,
                                       Boolean isDirectory);
// The component is appended as written ("../../PlugIns" included); the file
// system resolves it when the URL is used.
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef alloc, CFURLRef url, CFStringRef component,
                                               Boolean isDirectory);
// "file:///..." with the bytes outside the URL-safe set percent-encoded.
CFStringRef CFURLGetString(CFURLRef url);
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style);
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxBufLen);
