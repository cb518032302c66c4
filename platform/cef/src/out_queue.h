#pragma once

// What one end writes to a peer, without ever waiting for it. A write goes
// out at once as far as the descriptor takes it; the rest waits here, in
// order, and leaves from the main run loop whenever the descriptor is
// writable. More than `bound` bytes waiting means that the peer has stopped
// reading: the queue then gives up, drops what waits and reports it once
// (`onStalled`, posted to the main run loop), and takes nothing more.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "fd_watch.h"

namespace engine {

class OutQueue {
public:
    // `fd` stays the caller's; it is made non-blocking. `socket` selects
    // send() (no SIGPIPE) over write().
    OutQueue(int fd, bool socket, size_t bound, std::function<void()> onStalled);
    ~OutQueue();
    OutQueue(const OutQueue&) = delete;
    OutQueue& operator=(const OutQueue&) = delete;

    // From any thread. False when the queue has given up or the peer is
    // gone: nothing of `bytes` will arrive.
    bool Write(std::string bytes);
    // Stops writing; what waits is dropped.
    void Close();
    size_t Waiting();

private:
    void OnWritable();
    // With m_lock held: writes from the head; false when the peer is gone.
    bool Drain();

    int m_fd;
    bool m_socket;
    size_t m_bound;
    std::function<void()> m_onStalled;
    std::mutex m_lock;
    std::deque<std::string> m_chunks;
    size_t m_offset = 0;  // of the head chunk already written
    size_t m_waiting = 0;
    bool m_open = true;
    std::unique_ptr<FdWatch> m_watch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace engine
