#include "fd_watch.h"

#include <CoreFoundation/CFFileDescriptor.h>

namespace engine {

struct FdWatch::State {
    std::function<void()> onReadable;
    CFFileDescriptorRef fd = nullptr;
    CFRunLoopSourceRef source = nullptr;
    bool live = true;
};

namespace {

void Callback(CFFileDescriptorRef f, CFOptionFlags, void* info) {
    // The state is kept alive by the context for as long as the descriptor
    // object exists; a callback may end the watch.
    std::shared_ptr<FdWatch::State> state = *static_cast<std::shared_ptr<FdWatch::State>*>(info);
    if (!state->live) return;
    state->onReadable();
    if (state->live) CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
}

void* Retain(void* info) {
    return new std::shared_ptr<FdWatch::State>(*static_cast<std::shared_ptr<FdWatch::State>*>(info));
}
void Release(void* info) { delete static_cast<std::shared_ptr<FdWatch::State>*>(info); }

}  // namespace

FdWatch::FdWatch(int fd, std::function<void()> onReadable) : m_state(std::make_shared<State>()) {
    m_state->onReadable = std::move(onReadable);
    CFFileDescriptorContext context = {0, &m_state, Retain, Release, nullptr};
    m_state->fd = CFFileDescriptorCreate(nullptr, fd, false, Callback, &context);
    m_state->source = CFFileDescriptorCreateRunLoopSource(nullptr, m_state->fd, 0);
    CFRunLoopAddSource(CFRunLoopGetMain(), m_state->source, kCFRunLoopCommonModes);
    CFFileDescriptorEnableCallBacks(m_state->fd, kCFFileDescriptorReadCallBack);
}

FdWatch::~FdWatch() {
    m_state->live = false;
    CFRunLoopRemoveSource(CFRunLoopGetMain(), m_state->source, kCFRunLoopCommonModes);
    CFFileDescriptorInvalidate(m_state->fd);
    CFRelease(m_state->source);
    CFRelease(m_state->fd);
}

}  // namespace engine
