
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "CoreFoundation/CFRunLoop.h"
#include "CoreFoundation/CFRuntime.h"
#include "dispatch/dispatch.h"

namespace {

// What the worker thread needs; shared so that a worker detached by a release
// inside one of its own blocks never touches the freed queue.
struct QueueState {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<dispatch_block_t> blocks;
    bool quit = false;
};

// Runs the queued blocks; after the quit, those still queued run first.
void serve(std::shared_ptr<QueueState> state) {
    std::unique_lock<std::mutex> guard(state->lock);
    for (;;) {
        state->wake.wait(guard, [&] { return state->quit || !state->blocks.empty(); });
        if (state->blocks.empty()) return;
        dispatch_block_t block = std::move(state->blocks.front());
        state->blocks.pop_front();
        guard.unlock();
        block();
        block = nullptr;  // may drop the queue's last reference
        guard.lock();
    }
}

}  // namespace

struct OpaqueDispatchQueue : CFRuntimeObject {
    explicit OpaqueDispatchQueue(const char* label, bool main)
        : m_label(label != nullptr ? label : ""), m_main(main), m_state(std::make_shared<QueueState>()) {}

    ~OpaqueDispatchQueue() override {
        {
            std::lock_guard<std::mutex> guard(m_state->lock);
            m_state->quit = true;
        }
        m_state->wake.notify_all();
        std::lock_guard<std::mutex> guard(m_workerLock);
        if (!m_worker.joinable()) return;
        // The last reference may go inside one of the queue's own blocks.
        if (m_worker.get_id() == std::this_thread::get_id())
            m_worker.detach();
        else
            m_worker.join();
    }

    void async(dispatch_block_t block) {
        {
            std::lock_guard<std::mutex> guard(m_state->lock);
            m_state->blocks.push_back(std::move(block));
        }
        {
            std::lock_guard<std::mutex> guard(m_workerLock);
            if (!m_worker.joinable()) m_worker = std::thread(serve, m_state);
        }
        m_state->wake.notify_one();
    }

    bool onWorker() {
        std::lock_guard<std::mutex> guard(m_workerLock);
        return m_worker.joinable() && m_worker.get_id() == std::this_thread::get_id();
    }

    const std::string m_label;
    const bool m_main;

private:
    std::shared_ptr<QueueState> m_state;
    std::mutex m_workerLock;
    std::thread m_worker;
};

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t) {
    return new OpaqueDispatchQueue(label, false);
}

const char* dispatch_queue_get_label(dispatch_queue_t queue) {
    return queue != nullptr ? queue->m_label.c_str() : "";
}

dispatch_queue_t dispatch_get_main_queue(void) {
    static dispatch_queue_t main = new OpaqueDispatchQueue("main-thread", true);
    return main;
}

void dispatch_retain(dispatch_queue_t queue) { CFRetain(queue); }

void dispatch_release(dispatch_queue_t queue) {
    if (queue != nullptr && queue->m_main) return;  // the main queue lives as long as the process
    CFRelease(queue);
}

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) {
    if (queue == nullptr || !block) return;
    if (queue->m_main) {
        CFRunLoopPerformBlock(CFRunLoopGetMain(), kCFRunLoopCommonModes, std::move(block));
        return;
    }
    // The queue stays alive until the block is queued, even when the block
    // runs at once and drops the last reference.
    CFRetain(queue);
    queue->async(std::move(block));
    CFRelease(queue);
}

void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block) {
    if (queue == nullptr || !block) return;
    bool here = queue->m_main ? CFRunLoopGetCurrent() == CFRunLoopGetMain() : queue->onWorker();
    if (here) {
        block();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    dispatch_async(queue, [&block, &done] {
        block();
        done.set_value();
    });
    finished.wait();
}
