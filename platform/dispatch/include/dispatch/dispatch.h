#pragma once

// Dispatch queues: serial queues, each served by a thread of its own that is
// started with the first block and ends when the queue's last reference goes
// (after the blocks still queued have run), and the main queue, whose blocks
// run on the main run loop (CoreFoundation/CFRunLoop.h) in the common modes.
//
// Queues are run-loop layer objects: CFRetain/CFRelease and
// dispatch_retain/dispatch_release are the same.

#include <functional>

#include "CoreFoundation/CFBase.h"

typedef struct OpaqueDispatchQueue* dispatch_queue_t;
typedef const struct OpaqueDispatchQueueAttr* dispatch_queue_attr_t;
typedef std::function<void()> dispatch_block_t;

// Every queue made here is serial: one block at a time, in the order queued.
#define DISPATCH_QUEUE_SERIAL ((dispatch_queue_attr_t) nullptr)

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
const char* dispatch_queue_get_label(dispatch_queue_t queue);
dispatch_queue_t dispatch_get_main_queue(void);

void dispatch_retain(dispatch_queue_t queue);
void dispatch_release(dispatch_queue_t queue);

// From any thread.
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
// Waits for `block` to have run on `queue`. Called on the queue's own thread
// (or on the main thread for the main queue) it runs the block at once
// instead of waiting for itself.
void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block);
