/*
 * Sends bytes in order without blocking: Write drains straight to the descriptor when nothing
 * waits, and otherwise appends behind what does. OnWritable continues from the main run loop, and
 * m_lock guards the chunks, the counters and m_open between the two. Once m_open is false it stays
 * so.
 */
#include "out_queue.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "main_loop.h"

namespace engine {

OutQueue::OutQueue(int fd, bool socket, size_t bound, std::function<void()> onStalled)
    : m_fd(fd), m_socket(socket), m_bound(bound), m_onStalled(std::move(onStalled)) {
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_watch.reset(new FdWatch(
        m_fd, [this] { OnWritable(); }, FdWatch::kWritable));
}

OutQueue::~OutQueue() {
    *m_alive = false;
    // The watch's callback uses `this`, so it goes while the other members still exist.
    m_watch.reset();
}

bool OutQueue::Write(std::string bytes) {
    if (bytes.empty()) return true;
    bool stalled = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_open) return false;
        // With a bound of 100 and 60 waiting, 50 more gives up. An empty queue takes a single
        // chunk of any size, even 150.
        if (m_waiting + bytes.size() > m_bound && !m_chunks.empty()) {
            // The peer has not taken what waits: it is not reading.
            m_open = false;
            m_chunks.clear();
            m_waiting = 0;
            stalled = true;
        } else {
            bool idle = m_chunks.empty();
            m_waiting += bytes.size();
            m_chunks.push_back(std::move(bytes));
            // If chunks already wait, the watch is armed and writing now would overtake them.
            if (idle) {
                if (!Drain()) return false;
                if (!m_chunks.empty()) m_watch->Arm();
            }
        }
    }
    if (stalled) {
        // Posted after the lock is released; `alive` stops a report that runs after the
        // destructor.
        std::shared_ptr<bool> alive = m_alive;
        std::function<void()> report = m_onStalled;
        if (report)
            PostToMain([alive, report] {
                if (*alive) report();
            });
        return false;
    }
    return true;
}

bool OutQueue::Drain() {
    while (!m_chunks.empty()) {
        const std::string& head = m_chunks.front();
        const char* data = head.data() + m_offset;
        size_t left = head.size() - m_offset;
        ssize_t n =
            m_socket ? ::send(m_fd, data, left, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(m_fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            // The peer is gone; its reader reports that.
            m_open = false;
            m_chunks.clear();
            m_waiting = 0;
            return false;
        }
        // A partial write keeps its chunk: 30 of 100 bytes sent leaves m_offset at 30.
        m_offset += static_cast<size_t>(n);
        m_waiting -= static_cast<size_t>(n);
        if (m_offset == head.size()) {
            m_chunks.pop_front();
            m_offset = 0;
        }
    }
    return true;
}

void OutQueue::OnWritable() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open) return;
    if (Drain() && !m_chunks.empty()) m_watch->Arm();
}

void OutQueue::Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_open = false;
    m_chunks.clear();
    m_waiting = 0;
}

size_t OutQueue::Waiting() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waiting;
}

}  // namespace engine
