#pragma once

// The basic types of the run-loop layer and the reference counting that every
// object of the platform layers (run loops, timers, sources, reachability
// targets, queues) shares: an object starts with one reference, CFRetain adds
// one, CFRelease drops one and frees the object at zero.

#include <stdint.h>

typedef unsigned char Boolean;
typedef long CFIndex;
typedef unsigned long CFOptionFlags;
typedef int32_t SInt32;
typedef uint32_t UInt32;
typedef double CFTimeInterval;
// Seconds since 2001-01-01 00:00:00 UTC.
typedef double CFAbsoluteTime;
typedef const void* CFTypeRef;
typedef const struct OpaqueCFAllocator* CFAllocatorRef;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// There is one allocator, the default; these names stay for callers' shape.
#define kCFAllocatorDefault ((CFAllocatorRef) nullptr)
#define kCFAllocatorSystemDefault ((CFAllocatorRef) nullptr)

// Both take and give null without harm.
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

// Type identities of the objects that have one (strings, data, collections,
// URLs, bundles; Core Graphics objects): 0 for the others.
typedef unsigned long CFTypeID;
typedef uint8_t UInt8;
#define kCFNotFound ((CFIndex) - 1)
CFTypeID CFGetTypeID(CFTypeRef object);
// Strings compare by their text, everything else by identity.
Boolean CFEqual(CFTypeRef a, CFTypeRef b);
