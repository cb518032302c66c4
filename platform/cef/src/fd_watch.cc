/*
 * Wraps a descriptor in a CFFileDescriptor whose source sits on the main run loop. CoreFoundation
 * disarms a callback each time it fires, so a readable watch arms itself again after onReady,
 * while a writable one waits for Arm(). The watch and the CoreFoundation context share the State,
 * which lets a watch be destroyed inside its own callback.
 */
#include "fd_watch.h"

#include <CoreFoundation/CFFileDescriptor.h>

namespace engine {

struct FdWatch::State {
    std::function<void()> onReady;
    CFFileDescriptorRef fd = nullptr;
    CFRunLoopSourceRef source = nullptr;
    CFOptionFlags type = kCFFileDescriptorReadCallBack;
    bool live = true;
};

namespace {

void Callback(CFFileDescriptorRef f, CFOptionFlags, void* info) {
    // The state is kept alive by the context for as long as the descriptor
    // object exists; a callback may end the watch.
    std::shared_ptr<FdWatch::State> state = *static_cast<std::shared_ptr<FdWatch::State>*>(info);
    if (!state->live) return;
    state->onReady();
    // onReady may have destroyed the watch and invalidated `f`, so `live` is read again before
    // arming.
    if (state->live && state->type == kCFFileDescriptorReadCallBack)
        CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
}

void* Retain(void* info) {
    return new std::shared_ptr<FdWatch::State>(*static_cast<std::shared_ptr<FdWatch::State>*>(info));
}
void Release(void* info) { delete static_cast<std::shared_ptr<FdWatch::State>*>(info); }

}  // namespace

FdWatch::FdWatch(int fd, std::function<void()> onReady, Kind kind) : m_state(std::make_shared<State>()) {
    m_state->onReady = std::move(onReady);
    m_state->type = kind == kReadable ? kCFFileDescriptorReadCallBack : kCFFileDescriptorWriteCallBack;
    // The address of m_state is needed only during creation: Retain copies the shared_ptr to the
    // heap, and Callback receives that copy.
    CFFileDescriptorContext context = {0, &m_state, Retain, Release, nullptr};
    m_state->fd = CFFileDescriptorCreate(nullptr, fd, false, Callback, &context);
    m_state->source = CFFileDescriptorCreateRunLoopSource(nullptr, m_state->fd, 0);
    CFRunLoopAddSource(CFRunLoopGetMain(), m_state->source, kCFRunLoopCommonModes);
    if (kind == kReadable) CFFileDescriptorEnableCallBacks(m_state->fd, kCFFileDescriptorReadCallBack);
}

FdWatch::~FdWatch() {
    m_state->live = false;
    CFRunLoopRemoveSource(CFRunLoopGetMain(), m_state->source, kCFRunLoopCommonModes);
    CFFileDescriptorInvalidate(m_state->fd);
    CFRelease(m_state->source);
    CFRelease(m_state->fd);
}

void FdWatch::Arm() { CFFileDescriptorEnableCallBacks(m_state->fd, m_state->type); }

}  // namespace engine
