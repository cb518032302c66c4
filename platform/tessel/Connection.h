#pragma once

// One connected socket between the two ends of a channel. The sending side
// writes a frame straight from the caller's bytes when nothing waits before
// it; what the socket does not take is either written on by the caller, for a
// large frame from a thread that may wait, or copied into a queue that the
// endpoint's thread writes out as the socket drains. The queue is bounded: a
// frame that would make it hold more than Tessel::kMaxQueuedLength is
// refused whole, so a peer that stops reading costs a bounded amount of
// memory and its sender hears of it. The receiving side
// buffers partial reads and hands over each whole frame from its buffer.
// Internal.
//
// Threads: the sending side may be used from any thread (its own mutex keeps
// the frames whole and in order); the receiving side only on the endpoint's
// thread. Shared-owned, so a thread waiting for the socket keeps it open; the
// socket is closed with the last owner.

#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "tessel/WireFormat.h"

namespace tessel {

class Connection {
public:
    enum class WriteResult { kWritten, kQueued, kFull, kBroken };
    enum class ReadResult { kDrained, kStopped, kClosed, kTooLong };

    // Takes over the connected socket `fd`; `peerPid` as the system reports it.
    Connection(int fd, pid_t peerPid);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return m_fd; }
    pid_t peerPid() const { return m_peerPid; }

    // Ends both directions at once, so the peer sees the end even while some
    // thread still holds this object. Any thread; idempotent.
    void shutDown();
    // True once shut down or once writing failed (the peer is going: reading
    // still takes what it sent before, up to the end of the stream).
    bool isBroken() const { return m_broken.load(); }

    // Sending side, any thread. Writes one frame; until `waitUntil` the
    // caller keeps writing a large frame itself (and what was queued before
    // it) while the socket drains, so that a fast sender is held back rather
    // than copied. kQueued: (part of) the frame waits in the queue;
    // `*queueStarted` tells whether the queue was empty before. kFull:
    // nothing of the frame was taken, as more than Tessel::kMaxQueuedLength
    // would wait with it; an empty queue takes any frame.
    WriteResult write(uint32_t type, const void* data, size_t length,
                      std::chrono::steady_clock::time_point waitUntil, bool* queueStarted);
    // Writes queued bytes until the socket is full; kBusy when another thread
    // is writing now (it leaves the queue to the endpoint thread or empties it).
    enum class FlushResult { kDone, kBusy, kBroken };
    FlushResult flush();
    // Writes queued bytes until none is left or `deadline` passed; false then,
    // or when the socket broke.
    bool flushUntil(std::chrono::steady_clock::time_point deadline);
    bool hasQueued() const { return m_queued.load(); }
    // Sending side, any thread: queues the control frame `code` after every
    // frame written or queued so far; from then on write() refuses
    // (kBroken) while reading goes on. False when already sealed or broken.
    bool seal(uint32_t code);
    bool isSealed() const { return m_sealed.load(); }
    // Bytes sent and received so far, both ways together: a count that does
    // not move means the peer neither reads nor writes. Any thread.
    uint64_t bytesMoved() const { return m_moved.load(std::memory_order_relaxed); }

    // Receiving side, endpoint thread. Reads what the socket holds and calls
    // `onFrame(header, payload)` for each whole frame; a false result stops
    // there (kStopped). kClosed: the peer ended or the socket failed;
    // kTooLong: a header announced more than Tessel::kMaxMessageLength (or a
    // control frame with a payload).
    template <typename OnFrame>
    ReadResult read(OnFrame&& onFrame);

private:
    struct Chunk {
        std::vector<char> bytes;
        size_t sent = 0;
    };

    void queue(const unsigned char* header, size_t headerLength, const char* data, size_t length);
    // Under m_writeMutex: writes queued bytes once; false when broken.
    bool writeQueued();
    // Under m_writeMutex: writes `parts` on until written or `deadline`;
    // advances them; false when broken.
    bool writeOn(::iovec* parts, int count, std::chrono::steady_clock::time_point deadline);
    // Makes room for `need` bytes from m_begin; keeps what is buffered.
    void reserveFrame(size_t need);
    // One read into the buffer: >0 bytes read, 0 end, -1 nothing now, -2 failed.
    ssize_t readSome();

    const int m_fd;
    const pid_t m_peerPid;
    std::atomic<bool> m_shutDown{false};
    std::atomic<bool> m_broken{false};
    std::atomic<bool> m_sealed{false};  // set under m_writeMutex

    std::atomic<uint64_t> m_moved{0};

    std::mutex m_writeMutex;
    std::deque<Chunk> m_out;            // under m_writeMutex
    size_t m_outBytes = 0;              // unsent bytes in m_out, under m_writeMutex
    std::atomic<bool> m_queued{false};  // !m_out.empty(), for any thread

    std::unique_ptr<char[]> m_in;
    size_t m_capacity = 0;
    size_t m_begin = 0;
    size_t m_end = 0;
    bool m_lastReadShort = false;
};

size_t maxMessageLength();

template <typename OnFrame>
Connection::ReadResult Connection::read(OnFrame&& onFrame) {
    // Bounded, so that a peer that never pauses cannot keep the endpoint from
    // its other work (writing, accepting, closing).
    for (int reads = 0;; ++reads) {
        while (m_end - m_begin >= kFrameHeaderSize) {
            const FrameHeader header =
                decodeFrameHeader(reinterpret_cast<const unsigned char*>(m_in.get() + m_begin));
            if (!header.control && header.length > maxMessageLength()) return ReadResult::kTooLong;
            if (header.control && header.length != 0) return ReadResult::kTooLong;  // none has a payload
            const size_t need = kFrameHeaderSize + header.length;
            if (m_end - m_begin < need) {
                reserveFrame(need);
                break;
            }
            const char* payload = m_in.get() + m_begin + kFrameHeaderSize;
            m_begin += need;
            if (!onFrame(header, payload)) return ReadResult::kStopped;
        }
        // A read that got less than the room offered emptied the socket: let
        // poll say when more is there rather than ask again.
        if (reads == 64 || (reads > 0 && m_lastReadShort)) return ReadResult::kDrained;
        const ssize_t got = readSome();
        if (got == 0 || got == -2) return ReadResult::kClosed;
        if (got < 0) return ReadResult::kDrained;
    }
}

}  // namespace tessel
