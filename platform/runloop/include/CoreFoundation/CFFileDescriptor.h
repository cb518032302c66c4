#pragma once

// File-descriptor sources: how a layer that owns a socket or a pipe (netlink,
// a browser pipe, an eventfd) feeds its events into a run loop. The callback
// runs on the loop's thread when the descriptor is readable or writable.
// Callbacks are one-shot: each delivery disables the kinds it reports, so the
// callback re-enables what it still wants.

#include "CoreFoundation/CFRunLoop.h"

typedef struct OpaqueCFFileDescriptor* CFFileDescriptorRef;
typedef int CFFileDescriptorNativeDescriptor;

enum {
    kCFFileDescriptorReadCallBack = 1UL << 0,
    kCFFileDescriptorWriteCallBack = 1UL << 1,
};

typedef void (*CFFileDescriptorCallBack)(CFFileDescriptorRef f, CFOptionFlags callBackTypes, void* info);
typedef struct {
    CFIndex version;  // 0
    void* info;
    void* (*retain)(void* info);
    void (*release)(void* info);
    void* copyDescription;  // unused
} CFFileDescriptorContext;

// With `closeOnInvalidate`, invalidating (or freeing) the object closes `fd`.
CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef allocator, CFFileDescriptorNativeDescriptor fd,
                                           Boolean closeOnInvalidate, CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext* context);
CFFileDescriptorNativeDescriptor CFFileDescriptorGetNativeDescriptor(CFFileDescriptorRef f);
void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes);
void CFFileDescriptorDisableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes);
void CFFileDescriptorInvalidate(CFFileDescriptorRef f);
Boolean CFFileDescriptorIsValid(CFFileDescriptorRef f);
// The one source of `f`: each call gives it with one more reference.
CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef allocator, CFFileDescriptorRef f,
                                                       CFIndex order);
