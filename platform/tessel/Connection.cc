/*
 * Sends and receives framed messages over one socket. A write goes straight to the kernel while
 * nothing is queued; what the kernel does not take is kept in m_out and sent by later writes or
 * flushes. m_writeMutex guards that queue, and new frames go behind whatever it holds, so the
 * stream keeps its order. Received bytes gather in one buffer, unread between m_begin and m_end.
 * m_broken ends sending after an error or shutDown, and m_sealed lets no message follow the
 * closing control frame.
 */
#include "tessel/Connection.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tessel/Tessel.h"

namespace tessel {
namespace {

constexpr size_t kReadBuffer = 256 * 1024;
// A buffer grown for a large message is kept for the next one up to this
// size (video frames come one after another); beyond it, it is given back.
constexpr size_t kKeptReadBuffer = 32 * 1024 * 1024;
// Small frames queued one after another share a chunk of about this size.
constexpr size_t kChunk = 256 * 1024;
// More chunks than this are sent in further rounds of writeQueued.
constexpr int kMaxIov = 64;
// Up to this payload length a frame is joined with its header on the stack.
constexpr size_t kJoinedWrite = 2048;

}  // namespace

size_t maxMessageLength() { return static_cast<size_t>(Tessel::kMaxMessageLength); }

// Takes over the descriptor, which the destructor closes.
Connection::Connection(int fd, pid_t peerPid) : m_fd(fd), m_peerPid(peerPid) {
    // Blocking, so that a sender that may wait sleeps in the kernel until the
    // peer has read (as a plain write does); every other call says
    // MSG_DONTWAIT. The time-out brings a waiting sender back to its deadline.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags >= 0) ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
    const timeval slice{0, 50 * 1000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
}

Connection::~Connection() { ::close(m_fd); }

// m_broken is set first, so a sender woken by the shutdown finds it and gives up. The descriptor
// is closed only in the destructor, so a thread still using it cannot hit a number that was reused
// for another file.
void Connection::shutDown() {
    m_broken.store(true);
    if (!m_shutDown.exchange(true)) ::shutdown(m_fd, SHUT_RDWR);
}

// kWritten means the kernel has the whole frame, kQueued that some or all of it waits in m_out,
// and kFull that nothing was taken. queueStarted is set only when this call put the first bytes
// into an empty queue, which then needs flushing. A default waitUntil means no waiting.
Connection::WriteResult Connection::write(uint32_t type, const void* data, size_t length,
                                          std::chrono::steady_clock::time_point waitUntil,
                                          bool* queueStarted) {
    *queueStarted = false;
    if (m_broken.load()) return WriteResult::kBroken;
    unsigned char header[kFrameHeaderSize];
    encodeFrameHeader(FrameHeader{static_cast<uint32_t>(length), type}, header);
    const char* bytes = static_cast<const char*>(data);
    const bool mayWait =
        waitUntil != std::chrono::steady_clock::time_point() && std::chrono::steady_clock::now() < waitUntil;

    std::lock_guard<std::mutex> hold(m_writeMutex);
    // Checked under the mutex that seal holds while setting it, so no frame can slip in behind the
    // control frame.
    if (m_sealed.load()) return WriteResult::kBroken;
    if (!m_out.empty() && mayWait) {
        while (!m_out.empty() && std::chrono::steady_clock::now() < waitUntil) {
            if (!writeQueued()) return WriteResult::kBroken;
            // Waits in slices of 10 ms so that the deadline and m_broken are looked at again. The
            // mutex stays held meanwhile: other writers wait, and flush answers kBusy.
            if (!m_out.empty()) {
                pollfd room{m_fd, POLLOUT, 0};
                ::poll(&room, 1, 10);
            }
        }
    }
    if (!m_out.empty()) {
        // A frame that would pass the limit is refused whole. The tail of a frame already partly
        // sent is queued further down without this check, since dropping it would leave the peer
        // with half a frame.
        if (m_outBytes + sizeof header + length > static_cast<size_t>(Tessel::kMaxQueuedLength))
            return WriteResult::kFull;
        queue(header, sizeof header, bytes, length);
        return WriteResult::kQueued;
    }
    if (length <= kJoinedWrite) {
        // One buffer, one plain send: cheaper for the kernel than two parts.
        char joined[kFrameHeaderSize + kJoinedWrite];
        std::memcpy(joined, header, sizeof header);
        if (length > 0) std::memcpy(joined + sizeof header, bytes, length);
        const size_t total = sizeof header + length;
        ssize_t written;
        do {
            // Small frames do not wait here even when waitUntil would allow it; the rest is
            // queued.
            written = ::send(m_fd, joined, total, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (written < 0 && errno == EINTR);
        if (written < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                m_broken.store(true);
                return WriteResult::kBroken;
            }
            written = 0;
        }
        m_moved.fetch_add(static_cast<uint64_t>(written), std::memory_order_relaxed);
        if (static_cast<size_t>(written) == total) return WriteResult::kWritten;
        // The unsent rest goes in as the header part, with no data. Of 100 joined bytes with 60
        // sent, the last 40 are queued.
        queue(reinterpret_cast<unsigned char*>(joined) + written, total - written, nullptr, 0);
        *queueStarted = true;
        return WriteResult::kQueued;
    }
    iovec parts[2] = {{header, sizeof header}, {const_cast<char*>(bytes), length}};
    if (!writeOn(parts, length > 0 ? 2 : 1, mayWait ? waitUntil : std::chrono::steady_clock::time_point()))
        return WriteResult::kBroken;
    // writeOn has moved both parts past what was sent, so they now describe exactly the rest to
    // queue.
    if (parts[0].iov_len == 0 && parts[1].iov_len == 0) return WriteResult::kWritten;
    queue(static_cast<const unsigned char*>(parts[0].iov_base), parts[0].iov_len,
          static_cast<const char*>(parts[1].iov_base), parts[1].iov_len);
    *queueStarted = true;
    return WriteResult::kQueued;
}

// Returns false only on a send error; true can still leave bytes in the parts, which the caller
// must check. Before the deadline a send may sleep, but the socket's 50 ms time-out brings it back
// as EAGAIN to look at the clock again. A deadline already past gives one try without waiting.
bool Connection::writeOn(iovec* parts, int count, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = count;
        const bool wait = std::chrono::steady_clock::now() < deadline;
        ssize_t written = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                m_broken.store(true);
                return false;
            }
            written = 0;
        }
        m_moved.fetch_add(static_cast<uint64_t>(written), std::memory_order_relaxed);
        size_t left = static_cast<size_t>(written);
        bool done = true;
        // Spreads the count over the parts in order. With parts of 10 and 5000 bytes and 3010
        // written, the first is used up and the second has 2000 left.
        for (int i = 0; i < count; ++i) {
            const size_t take = std::min(left, parts[i].iov_len);
            parts[i].iov_base = static_cast<char*>(parts[i].iov_base) + take;
            parts[i].iov_len -= take;
            left -= take;
            done = done && parts[i].iov_len == 0;
        }
        if (done || !wait || m_broken.load()) return true;
    }
}

// The caller holds m_writeMutex. A frame above kChunk / 4 (65536 bytes) opens a chunk reserved to
// its size; smaller ones share. Of frames of 40000 bytes, six fit into a chunk of 262144 and the
// seventh opens the next.
void Connection::queue(const unsigned char* header, size_t headerLength, const char* data, size_t length) {
    const size_t total = headerLength + length;
    if (total == 0) return;
    if (m_out.empty() || total > kChunk / 4 || m_out.back().bytes.size() + total > kChunk) {
        m_out.emplace_back();
        m_out.back().bytes.reserve(total > kChunk / 4 ? total : kChunk);
    }
    std::vector<char>& bytes = m_out.back().bytes;
    bytes.insert(bytes.end(), reinterpret_cast<const char*>(header),
                 reinterpret_cast<const char*>(header) + headerLength);
    if (length > 0) bytes.insert(bytes.end(), data, data + length);
    m_outBytes += total;
    // Mirrors whether m_out holds anything, readable without the mutex.
    m_queued.store(true);
}

// True means no error, not an empty queue: it also returns true when the socket is full, so
// callers look at m_out. The caller holds m_writeMutex.
bool Connection::writeQueued() {
    while (!m_out.empty()) {
        if (m_broken.load()) return false;
        iovec iov[kMaxIov];
        int count = 0;
        for (auto it = m_out.begin(); it != m_out.end() && count < kMaxIov; ++it, ++count) {
            iov[count].iov_base = it->bytes.data() + it->sent;
            iov[count].iov_len = it->bytes.size() - it->sent;
        }
        msghdr message{};
        message.msg_iov = iov;
        message.msg_iovlen = count;
        ssize_t written = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            m_broken.store(true);
            return false;
        }
        m_moved.fetch_add(static_cast<uint64_t>(written), std::memory_order_relaxed);
        m_outBytes -= static_cast<size_t>(written);
        size_t left = static_cast<size_t>(written);
        // Drops the chunks that are fully sent and moves the offset in the next. With 70 bytes
        // left in the first, 50 in the second and 90 written, the first goes and the second has 20
        // sent.
        while (left > 0) {
            Chunk& front = m_out.front();
            const size_t rest = front.bytes.size() - front.sent;
            if (left < rest) {
                front.sent += left;
                break;
            }
            left -= rest;
            m_out.pop_front();
        }
        if (m_out.empty()) m_queued.store(false);
        // No progress, so trying again at once would only spin.
        if (static_cast<size_t>(written) == 0) return true;
    }
    m_queued.store(false);
    return true;
}

// Only the call that does the sealing returns true. The control frame goes through the queue,
// behind the frames already waiting there, and is not held to the queue limit.
bool Connection::seal(uint32_t code) {
    std::lock_guard<std::mutex> hold(m_writeMutex);
    if (m_sealed.load() || m_broken.load()) return false;
    m_sealed.store(true);
    unsigned char header[kFrameHeaderSize];
    FrameHeader control{0, code};
    control.control = true;
    encodeFrameHeader(control, header);
    queue(header, sizeof header, nullptr, 0);
    writeQueued();  // a failure shows as the end of the stream
    return true;
}

// Does not block on a writer, which may hold the mutex until its deadline. kDone means that no
// error came up; bytes may still be queued.
Connection::FlushResult Connection::flush() {
    std::unique_lock<std::mutex> hold(m_writeMutex, std::try_to_lock);
    if (!hold.owns_lock()) return FlushResult::kBusy;
    return writeQueued() ? FlushResult::kDone : FlushResult::kBroken;
}

bool Connection::flushUntil(std::chrono::steady_clock::time_point deadline) {
    std::lock_guard<std::mutex> hold(m_writeMutex);
    for (;;) {
        if (!writeQueued()) return false;
        if (m_out.empty()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // The conversion cuts off fractions, so one is added: with 0.4 ms left the poll waits 1 ms
        // and does not spin at 0. The cap of 50 ms lets writeQueued notice m_broken in time.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        pollfd room{m_fd, POLLOUT, 0};
        ::poll(&room, 1, static_cast<int>(std::min<long long>(wait, 50)));
    }
}

// Makes room for need bytes counted from m_begin, and need must cover what is already buffered.
// With a capacity of 100, unread bytes at 60 to 90 and a need of 50, the 30 bytes move to the
// front; a need of 200 takes a new buffer. Pointers into the old place are invalid afterwards.
void Connection::reserveFrame(size_t need) {
    if (m_begin + need <= m_capacity) return;
    const size_t buffered = m_end - m_begin;
    if (need <= m_capacity) {
        std::memmove(m_in.get(), m_in.get() + m_begin, buffered);
    } else {
        std::unique_ptr<char[]> bigger(new char[need]);
        if (buffered > 0) std::memcpy(bigger.get(), m_in.get() + m_begin, buffered);
        m_in = std::move(bigger);
        m_capacity = need;
    }
    m_begin = 0;
    m_end = buffered;
}

// Returns the number of bytes read, 0 when the peer has closed its side, -1 when nothing is there
// now and -2 on an error.
ssize_t Connection::readSome() {
    if (m_begin == m_end) {
        m_begin = m_end = 0;
        if (m_capacity > kKeptReadBuffer || m_capacity == 0) {
            m_in.reset(new char[kReadBuffer]);
            m_capacity = kReadBuffer;
        }
    } else if (m_end == m_capacity) {
        // Leaves space for at least a frame header, by moving the bytes or growing the buffer.
        // With no room, recv would be asked for 0 bytes and its 0 would pass for the end of the
        // stream.
        reserveFrame(m_end - m_begin + kFrameHeaderSize);
    }
    for (;;) {
        const size_t room = m_capacity - m_end;
        ssize_t got = ::recv(m_fd, m_in.get() + m_end, room, MSG_DONTWAIT);
        if (got > 0) {
            m_moved.fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
            // A read that did not fill the room suggests that the socket held no more at that
            // moment.
            m_lastReadShort = static_cast<size_t>(got) < room;
            m_end += static_cast<size_t>(got);
            return got;
        }
        if (got == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
        return -2;
    }
}

}  // namespace tessel
