/*
 * Gives objects actions that are called by selector, keeps a locked registry that creates objects
 * by class name, and hands work to the main thread. performSelector reports whether an action was
 * found; the main-thread variant wraps the same call in a block and drops that result.
 */
#include "AppKit/NSObject.h"

#include <CoreFoundation/CFRunLoop.h>

#include <future>
#include <memory>
#include <mutex>

bool NSObject::respondsToSelector(const SEL& selector) const { return m_actions.count(selector) != 0; }

bool NSObject::performSelector(const SEL& selector, NSObject* argument) {
    auto it = m_actions.find(selector);
    if (it == m_actions.end()) return false;
    it->second(argument);
    return true;
}

void NSObject::performSelectorOnMainThread(const SEL& selector, NSObject* argument, bool waitUntilDone) {
    // The block holds plain pointers, so without waiting both this object and the argument must
    // live until it has run.
    NSPerformOnMainThread([this, selector, argument] { performSelector(selector, argument); }, waitUntilDone);
}

bool NSObject::setOutlet(const std::string&, NSObject*) { return false; }

void NSObject::addAction(const SEL& selector, std::function<void(NSObject*)> action) {
    m_actions[selector] = std::move(action);
}

namespace {
std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::string, std::function<NSObject*()>>& registry() {
    static auto* classes = new std::map<std::string, std::function<NSObject*()>>;
    return *classes;
}
}  // namespace

void NSRegisterClass(const std::string& name, std::function<NSObject*()> make) {
    std::lock_guard<std::mutex> lock(registryLock());
    registry()[name] = std::move(make);
}

NSObject* NSCreateObjectOfClass(const std::string& name) {
    std::function<NSObject*()> make;
    {
        std::lock_guard<std::mutex> lock(registryLock());
        auto it = registry().find(name);
        if (it == registry().end()) return nullptr;
        // Copied so that make runs after the lock is released; a constructor can then use the
        // registry without locking the same mutex twice.
        make = it->second;
    }
    return make();
}

bool NSIsMainThread() { return CFRunLoopGetCurrent() == CFRunLoopGetMain(); }

void NSPerformOnMainThread(std::function<void()> block, bool wait) {
    // Queueing and waiting here would block the very thread that has to run the block.
    if (wait && NSIsMainThread()) {
        block();
        return;
    }
    if (!wait) {
        CFRunLoopPerformBlock(CFRunLoopGetMain(), kCFRunLoopDefaultMode, std::move(block));
        return;
    }
    // Shared ownership keeps the promise alive until set_value has returned, even if the waiting
    // thread wakes and leaves first.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    CFRunLoopPerformBlock(CFRunLoopGetMain(), kCFRunLoopDefaultMode, [block = std::move(block), done] {
        block();
        done->set_value();
    });
    finished.wait();
}
