#pragma once

// The working part of a Tessel: its thread and what that thread owns. The
// thread meets the peer (Rendezvous), accepts or connects, exchanges the hello,
// reads frames and calls the Callback; senders write through the live
// Connection. Shared-owned by the Tessel and by its thread, so that the thread
// can finish a close alone: after a delete inside a callback, or when the peer
// does not answer the close and the deleting caller has gone. Internal.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tessel/Connection.h"
#include "tessel/Rendezvous.h"

class Callback;
class Tessel;

namespace tessel {

class TesselEndpoint : public std::enable_shared_from_this<TesselEndpoint> {
public:
    TesselEndpoint(const Tessel* owner, std::string channel, std::string peerId, Callback* callback);
    ~TesselEndpoint();

    void start();
    // From ~Tessel: returns once no callback runs or will; the close itself
    // may go on on the endpoint's thread (see closeConnection).
    void close();

    bool send(const void* data, int length, unsigned type);
    bool isConnected() const { return m_connected.load(); }
    bool waitForSendQueueEmpty(unsigned timeoutMs);

private:
    using Clock = std::chrono::steady_clock;

    void run(std::shared_ptr<TesselEndpoint> self);
    // One round of the thread: meet the peer when due, wait, handle events.
    void runOnce();
    void meetPeer();
    void retryLater();
    struct Ready {
        uint32_t connection = 0;  // epoll events of the connection
        bool listener = false;    // a peer waits to be accepted
        bool flushAgain = false;  // the queue was busy last round: try again
    };
    Ready waitForEvents();
    void accept();
    void adopt(int fd, pid_t peerPid);
    void readFrames();
    bool onFrame(const FrameHeader& header, const char* payload);
    // A control frame of the peer (see WireFormat.h); false: stop reading.
    bool onControl(uint32_t code);
    // Ends the current connection; reports the peer gone when it was
    // connected. `oversized`: for an overlong header (a series goes on).
    void dropConnection(const char* why, bool oversized = false);
    // At the end of the thread: the closing handshake of WireFormat.h, then
    // the end of the connection. The deleting caller waits while the peer
    // answers; then the thread goes on alone, calling nothing, while the peer
    // takes or sends bytes.
    void closeConnection();
    // From here on no callback runs; the deleting caller may return (and
    // joins the thread when `threadEnds`, or leaves it to finish alone).
    void releaseCaller(bool threadEnds = false);
    bool closing() const { return m_stage.load() != Stage::kOpen; }
    bool callbacksOver() const { return m_stage.load() >= Stage::kClosingInCallback; }
    void wake();
    bool firstRefusalOf(pid_t pid);
    // Write the count of a series of refusals that has ended: connections
    // closed for an overlong header (the series ends with a connection that
    // ends otherwise), and sends refused while the queue was full (it ends
    // when the peer has read the queue empty or is gone).
    void reportOversized();
    void reportFullRefusals();
    struct Watch {
        int fd = -1;
        uint32_t events = 0;
    };
    // Keeps the epoll registration of one descriptor in step (-1: none).
    void watch(Watch* watched, uint32_t tag, int fd, uint32_t events);
    std::shared_ptr<Connection> live() const;
    void setLive(std::shared_ptr<Connection> connection);
    bool onOwnThread() const { return std::this_thread::get_id() == m_threadId.load(); }

    const Tessel* const m_owner;
    const std::string m_channel;
    const std::string m_peerId;
    const std::string m_hello;
    Callback* const m_callback;
    std::unique_ptr<Rendezvous> m_rendezvous;  // null when the channel cannot have a socket
    std::string m_label;                       // names the channel in log lines

    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};  // set by the thread itself, before any callback
    int m_wakeFd = -1;
    int m_epollFd = -1;
    // How far the close has come; it only moves on. The deleting caller sets
    // kClosing, or kClosingInCallback when it deletes the channel inside one of
    // its callbacks: no callback may run after that one. The thread sets
    // kReleased once no callback runs or will (the deleting caller waits for
    // it), and kEnded once it does nothing more that takes time; both under
    // m_stateMutex. From kClosingInCallback on, what the peer sends is counted,
    // not delivered.
    enum class Stage { kOpen, kClosing, kClosingInCallback, kReleased, kEnded };
    std::atomic<Stage> m_stage{Stage::kOpen};
    std::atomic<bool> m_connected{false};
    // The last connection went with messages still queued; cleared by the next.
    std::atomic<bool> m_lostQueued{false};
    // Sends refused because the queue was full, since the peer last read it empty.
    std::atomic<unsigned> m_fullRefusals{0};

    // Guards m_live, the connection senders write to (once it said hello).
    mutable std::mutex m_stateMutex;
    std::shared_ptr<Connection> m_live;
    // The connection whose peer closes: it takes no message, but what was
    // taken before still goes out on it.
    std::shared_ptr<Connection> m_draining;
    // Tells the deleting caller that m_stage reached kReleased.
    std::condition_variable m_releasedChanged;
    // Set by the thread as its very last step, for whoever joins it later.
    const std::shared_ptr<std::atomic<bool>> m_ended = std::make_shared<std::atomic<bool>>(false);

    // Endpoint thread only.
    std::shared_ptr<Connection> m_connection;  // pending its hello, or live
    bool m_helloSeen = false;
    bool m_peerClosed = false;    // the peer's close came; our end goes out, then the stream ends
    bool m_closeReading = false;  // closing: delivering up to the peer's end
    bool m_closeDone = false;     // closing: the peer's end (or its own close) came
    unsigned long long m_undelivered = 0;
    unsigned long long m_oversized = 0;  // connections closed for an overlong header, in this series
    Clock::time_point m_drainDeadline;
    uint64_t m_drainMoved = 0;
    bool m_flushBusy = false;
    pid_t m_lastRefused = -1;
    Watch m_connectionWatch;
    Watch m_listenWatch;
    Clock::time_point m_helloDeadline;
    Clock::time_point m_nextAttempt;
    std::chrono::milliseconds m_backoff{0};
    Clock::time_point m_nextOwnershipCheck;
};

}  // namespace tessel
