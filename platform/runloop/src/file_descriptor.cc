#include <unistd.h>

#include "run_loop_internal.h"

using namespace cfrunloop;

OpaqueCFFileDescriptor::~OpaqueCFFileDescriptor() {
    if (m_context.release != nullptr) m_context.release(m_context.info);
    if (m_valid && m_closeOnInvalidate && m_fd >= 0) close(m_fd);
}

CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef, CFFileDescriptorNativeDescriptor fd,
                                           Boolean closeOnInvalidate, CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext* context) {
    if (fd < 0) return nullptr;
    auto* f = new OpaqueCFFileDescriptor;
    f->m_fd = fd;
    f->m_closeOnInvalidate = closeOnInvalidate;
    f->m_callout = callout;
    if (context != nullptr) {
        f->m_context = *context;
        if (f->m_context.retain != nullptr) f->m_context.info = f->m_context.retain(context->info);
    }
    return f;
}

CFFileDescriptorNativeDescriptor CFFileDescriptorGetNativeDescriptor(CFFileDescriptorRef f) {
    return f != nullptr ? f->m_fd : -1;
}

namespace {

void setEnabled(CFFileDescriptorRef f, CFOptionFlags types, bool on) {
    std::lock_guard<std::mutex> guard(lock());
    if (!f->m_valid) return;
    types &= kCFFileDescriptorReadCallBack | kCFFileDescriptorWriteCallBack;
    f->m_enabled = on ? (f->m_enabled | types) : (f->m_enabled & ~types);
    // A loop waiting in poll must take the new set of descriptors.
    if (f->m_source != nullptr)
        for (CFRunLoopRef rl : f->m_source->m_loops) wake(rl);
}

}  // namespace

void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef f, CFOptionFlags types) {
    if (f != nullptr) setEnabled(f, types, true);
}

void CFFileDescriptorDisableCallBacks(CFFileDescriptorRef f, CFOptionFlags types) {
    if (f != nullptr) setEnabled(f, types, false);
}

void CFFileDescriptorInvalidate(CFFileDescriptorRef f) {
    if (f == nullptr) return;
    CFRunLoopSourceRef source = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock());
        if (!f->m_valid) return;
        f->m_valid = false;
        f->m_enabled = 0;
        source = f->m_source;
        if (source != nullptr) CFRetain(source);
    }
    if (source != nullptr) {
        CFRunLoopSourceInvalidate(source);
        CFRelease(source);
    }
    if (f->m_closeOnInvalidate) close(f->m_fd);
}

Boolean CFFileDescriptorIsValid(CFFileDescriptorRef f) {
    if (f == nullptr) return false;
    std::lock_guard<std::mutex> guard(lock());
    return f->m_valid;
}

CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef, CFFileDescriptorRef f, CFIndex order) {
    if (f == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(lock());
    if (!f->m_valid) return nullptr;
    if (f->m_source != nullptr) {
        CFRetain(f->m_source);
        return f->m_source;
    }
    auto* s = new OpaqueCFRunLoopSource;
    s->m_order = order;
    s->m_descriptor = f;
    CFRetain(f);
    f->m_source = s;
    return s;
}
