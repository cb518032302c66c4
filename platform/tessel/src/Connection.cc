/*
 * Moves frames over one stream socket without blocking. A write goes straight to the socket while
 * nothing is queued, and what the socket does not take waits in m_out for flush. Incoming bytes
 * gather between m_begin and m_end of one buffer, which readSome fills. The outgoing queue has no
 * lock here, so the endpoint calls write, flush and hasQueued under its send mutex.
 */
#include "Connection.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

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
constexpr int kMaxIov = 64;

}  // namespace

size_t maxMessageLength() { return static_cast<size_t>(Tessel::kMaxMessageLength); }

Connection::Connection(int fd, pid_t peerPid) : m_fd(fd), m_peerPid(peerPid) {}

Connection::~Connection() { ::close(m_fd); }

// Ends the traffic but keeps the descriptor open until the destructor, so a thread still polling
// it through its own shared pointer never meets a reused number.
void Connection::shutDown() {
    m_broken.store(true);
    if (!m_shutDown.exchange(true)) ::shutdown(m_fd, SHUT_RDWR);
}

Connection::WriteResult Connection::write(uint32_t type, const void* data, size_t length) {
    if (m_broken.load()) return WriteResult::kBroken;
    unsigned char header[kFrameHeaderSize];
    encodeFrameHeader(FrameHeader{static_cast<uint32_t>(length), type}, header);
    const char* bytes = static_cast<const char*>(data);
    // Bytes already waiting must leave first; writing past them would break the order and could
    // land inside a half-sent frame.
    if (!m_out.empty()) {
        queue(header, sizeof header, bytes, length);
        return WriteResult::kQueued;
    }
    iovec iov[2] = {{header, sizeof header}, {const_cast<char*>(bytes), length}};
    msghdr message{};
    message.msg_iov = iov;
    message.msg_iovlen = length > 0 ? 2 : 1;
    ssize_t written;
    do {
        written = ::sendmsg(m_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            m_broken.store(true);
            return WriteResult::kBroken;
        }
        // A full socket counts as zero bytes written, so the whole frame is queued below.
        written = 0;
    }
    const size_t total = sizeof header + length;
    if (static_cast<size_t>(written) == total) return WriteResult::kWritten;
    // With 3 bytes written, 5 header bytes and all the data remain; with 20 written, no header is
    // left and 12 data bytes are done.
    const size_t headerLeft = written < static_cast<ssize_t>(sizeof header) ? sizeof header - written : 0;
    const size_t dataDone = static_cast<size_t>(written) - (sizeof header - headerLeft);
    queue(header + sizeof header - headerLeft, headerLeft, bytes + dataDone, length - dataDone);
    return WriteResult::kQueued;
}

void Connection::queue(const unsigned char* header, size_t headerLength, const char* data, size_t length) {
    const size_t total = headerLength + length;
    // A frame above 64 KiB starts a chunk reserved at its own size; smaller ones join the last
    // chunk while it stays within 256 KiB.
    if (m_out.empty() || total > kChunk / 4 || m_out.back().bytes.size() + total > kChunk) {
        m_out.emplace_back();
        m_out.back().bytes.reserve(total > kChunk / 4 ? total : kChunk);
    }
    std::vector<char>& bytes = m_out.back().bytes;
    bytes.insert(bytes.end(), reinterpret_cast<const char*>(header),
                 reinterpret_cast<const char*>(header) + headerLength);
    bytes.insert(bytes.end(), data, data + length);
}

// True means the connection still works, not that the queue is empty: a full socket also gives
// true, so callers ask hasQueued afterwards.
bool Connection::flush() {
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
        // One send may end inside a chunk: 120 bytes sent from chunks of 100 and 50 remove the
        // first and leave the second with 20 sent.
        size_t left = static_cast<size_t>(written);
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
    }
    return true;
}

// Makes room for `need` bytes counted from m_begin, by moving the unread bytes to the front or
// into a larger buffer. Either way, earlier pointers into the buffer no longer hold.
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

// Gives the bytes read, 0 at the end of the stream, -1 when nothing is there yet and -2 on an
// error.
ssize_t Connection::readSome() {
    if (m_begin == m_end) {
        m_begin = m_end = 0;
        if (m_capacity > kKeptReadBuffer || m_capacity == 0) {
            m_in.reset(new char[kReadBuffer]);
            m_capacity = kReadBuffer;
        }
    } else if (m_end == m_capacity) {
        // recv with no room would return 0 and look like the end of the stream.
        reserveFrame(m_end - m_begin + kFrameHeaderSize);
    }
    for (;;) {
        ssize_t got = ::recv(m_fd, m_in.get() + m_end, m_capacity - m_end, MSG_DONTWAIT);
        if (got > 0) {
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
