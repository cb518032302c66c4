/*
 * Runs one channel on its own thread: it meets the peer through Rendezvous, exchanges hellos,
 * passes messages to the callback and meets again after a loss. m_connection is the thread's own
 * handle from adoption on; m_live is the same connection shown to senders, set under m_sendMutex
 * once the peer's hello matched. Senders write on their own threads and wake the loop when bytes
 * begin to queue. start comes after construction, and close joins the thread unless it is called
 * from that thread.
 */
#include "TesselEndpoint.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "SocketName.h"
#include "TesselLog.h"
#include "WireFormat.h"
#include "tessel/Tessel.h"
#include "tessel/TesselFolder.h"

namespace tessel {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kFirstRetry{10};
constexpr milliseconds kLastRetry{500};
// A connected peer that does not say hello within this time is dropped.
constexpr milliseconds kHelloTime{5000};
// How often a listening end makes sure its socket file is still its own.
constexpr milliseconds kOwnershipCheck{1000};
// The longest that closing waits for the peer to take what is still queued.
constexpr milliseconds kCloseFlush{2000};

// Rounds up, because 0.4 ms left would otherwise become 0 and the loop would poll without sleeping
// until the deadline.
int millisecondsUntil(std::chrono::steady_clock::time_point when) {
    const auto left = std::chrono::duration_cast<milliseconds>(when - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(left.count()) + 1;
}

}  // namespace

// Members are initialised in the order of their declaration, so m_channel and m_peerId must be
// declared before m_hello, which is built from them.
TesselEndpoint::TesselEndpoint(const Tessel* owner, std::string channel, std::string peerId,
                               Callback* callback)
    : m_owner(owner),
      m_channel(std::move(channel)),
      m_peerId(std::move(peerId)),
      m_hello(helloPayload(m_channel, m_peerId)),
      m_callback(callback) {
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const std::string folder = TesselUserFolder();
    SocketName name;
    if (folder.empty()) {
        m_label = "(no folder)";
    } else if (!makeSocketName(folder, m_channel, m_peerId, &name)) {
        logLine("the folder %s is too long for a socket address", folder.c_str());
        m_label = "(no socket)";
    } else {
        // Drops the folder and its slash, which leaves the bare file name for the log lines. In
        // the two cases above, m_rendezvous stays null: the thread then only waits to be closed,
        // and the channel never connects.
        m_label = name.socketPath.substr(folder.size() + 1);
        m_rendezvous.reset(new Rendezvous(name));
    }
}

TesselEndpoint::~TesselEndpoint() {
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

// The thread holds a shared pointer to the endpoint, so the object outlives a channel deleted in a
// callback. shared_from_this needs an existing owner, which is why this is not done in the
// constructor.
void TesselEndpoint::start() { m_thread = std::thread(&TesselEndpoint::run, this, shared_from_this()); }

void TesselEndpoint::close() {
    // Set before the wake, so that the thread finds the flag when its poll returns.
    m_closing.store(true);
    if (!m_thread.joinable()) return;
    if (onOwnThread()) {
        // The callback that deletes its channel returns into this thread,
        // which closes the channel and ends; nobody waits for it.
        logLine("%s: channel deleted inside its own callback; it closes when the callback returns",
                m_label.c_str());
        m_thread.detach();
        return;
    }
    wake();
    m_thread.join();
}

// The eventfd adds up its writes, so several wakes before the thread looks end in one read.
void TesselEndpoint::wake() {
    const uint64_t one = 1;
    ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
    (void)ignored;
}

// Runs on the caller's thread. True means that the socket or the queue took the message, not that
// the peer has read it.
bool TesselEndpoint::send(const void* data, int length, unsigned type) {
    if (length < 0 || (data == nullptr && length > 0) || length > Tessel::kMaxMessageLength) {
        logLine("%s: refused to send a message of %d bytes", m_label.c_str(), length);
        return false;
    }
    std::lock_guard<std::mutex> hold(m_sendMutex);
    if (!m_live) return false;
    // Only the step from an empty to a filled queue needs a wake; with bytes already waiting, the
    // thread has been told to watch for room.
    const bool wasQueued = m_live->hasQueued();
    switch (m_live->write(type, data, static_cast<size_t>(length))) {
        case Connection::WriteResult::kWritten:
            return true;
        case Connection::WriteResult::kQueued:
            if (!wasQueued) wake();  // the thread now waits for room in the socket
            return true;
        case Connection::WriteResult::kBroken:
            break;
    }
    return false;  // the peer is going; the endpoint thread reads its end
}

// Gives true when nothing is queued or no peer is connected, false when the time runs out or the
// connection breaks with bytes left.
bool TesselEndpoint::waitForSendQueueEmpty(unsigned timeoutMs) {
    const auto deadline = Clock::now() + milliseconds(timeoutMs);
    std::unique_lock<std::mutex> hold(m_sendMutex);
    // The copy keeps the descriptor open while the mutex is released below, even if the endpoint
    // thread drops the connection meanwhile.
    const std::shared_ptr<Connection> connection = m_live;
    if (!connection) return true;
    // Writes itself rather than waiting for the endpoint thread, which may be
    // the caller (inside a callback) or busy in one.
    for (;;) {
        if (!connection->flush()) return false;
        if (!connection->hasQueued()) return true;
        if (Clock::now() >= deadline) return false;
        // Waiting without the mutex lets senders and the endpoint thread go on. Each wait lasts at
        // most 50 ms, then the queue is looked at again.
        hold.unlock();
        pollfd room{connection->fd(), POLLOUT, 0};
        ::poll(&room, 1, std::min(millisecondsUntil(deadline), 50));
        hold.lock();
    }
}

void TesselEndpoint::run(std::shared_ptr<TesselEndpoint> self) {
    while (!m_closing.load()) runOnce();
    // The queue is flushed before the shutdown, which would refuse any further bytes.
    flushBeforeClosing();
    if (m_connection) m_connection->shutDown();
    {
        std::lock_guard<std::mutex> hold(m_sendMutex);
        m_live.reset();
        m_connected.store(false);
    }
    m_connection.reset();
    m_rendezvous.reset();
    // Must stay the last step: no member may be touched once this pointer is gone.
    self.reset();  // may end this endpoint when its channel was deleted in a callback
}

// One round of the loop: try to meet if that is due, sleep until a descriptor or a deadline calls,
// then serve the wake, the connection and the listening socket in that order.
void TesselEndpoint::runOnce() {
    const auto now = Clock::now();
    if (m_rendezvous && !m_connection && m_rendezvous->listeningFd() < 0 && now >= m_nextAttempt) {
        int fd = -1;
        switch (m_rendezvous->meet(&fd)) {
            case Rendezvous::Outcome::kConnected: {
                pid_t pid = 0;
                uid_t uid = 0;
                // The peer must run under the same user. A refused one leaves m_connection null,
                // so the backoff below applies as after a failed meeting.
                if (!peerCredentials(fd, &pid, &uid) || uid != geteuid()) {
                    logLine("%s: refused the listening end of uid %u (pid %d)", m_label.c_str(),
                            static_cast<unsigned>(uid), static_cast<int>(pid));
                    ::close(fd);
                    break;
                }
                adopt(fd, pid);
                break;
            }
            case Rendezvous::Outcome::kListening:
                m_nextOwnershipCheck = now + kOwnershipCheck;
                break;
            case Rendezvous::Outcome::kBusy:
            case Rendezvous::Outcome::kFailed:
                break;
        }
        if (!m_connection && m_rendezvous->listeningFd() < 0) {
            // The waits double from 10 ms through 20, 40, 80, 160 and 320 to the limit of 500 ms.
            m_backoff = m_backoff.count() == 0 ? kFirstRetry : std::min(m_backoff * 2, kLastRetry);
            m_nextAttempt = now + m_backoff;
        }
    }

    pollfd fds[3];
    int count = 0;
    fds[count++] = pollfd{m_wakeFd, POLLIN, 0};
    int connectionIndex = -1;
    int listenIndex = -1;
    if (m_connection) {
        short events = POLLIN;
        {
            std::lock_guard<std::mutex> hold(m_sendMutex);
            // POLLOUT is asked for only with bytes waiting; an idle socket is nearly always
            // writable and would keep the loop spinning.
            if (m_connection->hasQueued() && !m_connection->isBroken()) events |= POLLOUT;
        }
        connectionIndex = count;
        fds[count++] = pollfd{m_connection->fd(), events, 0};
    }
    if (m_rendezvous && m_rendezvous->listeningFd() >= 0) {
        listenIndex = count;
        fds[count++] = pollfd{m_rendezvous->listeningFd(), POLLIN, 0};
    }

    // -1 sleeps until a descriptor is ready. The nearest deadline wins: a hello due in 4200 ms and
    // a file check due in 300 ms give a timeout of about 300 ms.
    int timeout = -1;
    auto sooner = [&timeout](Clock::time_point when) {
        const int ms = millisecondsUntil(when);
        if (timeout < 0 || ms < timeout) timeout = ms;
    };
    if (m_connection && !m_helloSeen) sooner(m_helloDeadline);
    if (listenIndex >= 0) sooner(m_nextOwnershipCheck);
    if (m_rendezvous && !m_connection && listenIndex < 0) sooner(m_nextAttempt);

    if (::poll(fds, count, timeout) < 0 && errno != EINTR) {
        logLine("%s: poll failed: %s", m_label.c_str(), std::strerror(errno));
        return;
    }
    if (fds[0].revents & POLLIN) {
        uint64_t ignored;
        // Sets the counter back to zero; otherwise the next poll would return at once.
        ssize_t got = ::read(m_wakeFd, &ignored, sizeof ignored);
        (void)got;
    }
    if (m_closing.load()) return;

    // The connection first: a peer that left and a new one that arrived in the
    // same round are seen in that order.
    if (connectionIndex >= 0) {
        // Reading first: what the peer sent before it went is delivered.
        const short revents = fds[connectionIndex].revents;
        if (revents & (POLLIN | POLLHUP | POLLERR)) readFrames();
        // Reading may have dropped the connection or run a callback that closed the channel, so
        // both are checked again.
        if (m_connection && (revents & POLLOUT) && !m_closing.load()) {
            std::lock_guard<std::mutex> hold(m_sendMutex);
            m_connection->flush();  // a failure shows as the end of the stream
        }
        if (m_connection && !m_helloSeen && Clock::now() >= m_helloDeadline) dropConnection("no hello");
    }
    if (m_closing.load()) return;
    if (listenIndex >= 0) {
        if (fds[listenIndex].revents & POLLIN) accept();
        if (Clock::now() >= m_nextOwnershipCheck) {
            m_nextOwnershipCheck = Clock::now() + kOwnershipCheck;
            if (!m_rendezvous->stillOwnsFile()) {
                logLine("%s: the socket file was replaced; meeting again", m_label.c_str());
                // The next round may meet again at once, but while a peer is connected the meeting
                // waits until that connection is gone.
                m_rendezvous->stopListening();
                m_nextAttempt = Clock::now();
            }
        }
    }
}

void TesselEndpoint::accept() {
    for (;;) {
        const int fd = ::accept4(m_rendezvous->listeningFd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        pid_t pid = 0;
        uid_t uid = 0;
        if (!peerCredentials(fd, &pid, &uid) || uid != geteuid()) {
            logLine("%s: refused a peer of uid %u (pid %d)", m_label.c_str(), static_cast<unsigned>(uid),
                    static_cast<int>(pid));
            ::close(fd);
        } else if (m_connection) {
            // The peer already connected keeps its place; the newcomer is closed before any hello
            // is sent to it.
            logLine("%s: refused a second peer (pid %d) while one is connected", m_label.c_str(),
                    static_cast<int>(pid));
            ::close(fd);
        } else {
            adopt(fd, pid);
        }
    }
}

// Sends the hello before m_live is set, so no message from a sender can go out ahead of it. Until
// the peer's own hello matches, Send gives false.
void TesselEndpoint::adopt(int fd, pid_t peerPid) {
    m_connection = std::make_shared<Connection>(fd, peerPid);
    m_helloSeen = false;
    m_helloDeadline = Clock::now() + kHelloTime;
    std::lock_guard<std::mutex> hold(m_sendMutex);
    m_connection->write(kHelloType, m_hello.data(), m_hello.size());  // a failure shows as the end
}

void TesselEndpoint::readFrames() {
    const auto result = m_connection->read(
        [this](const FrameHeader& header, const char* payload) { return onFrame(header, payload); });
    switch (result) {
        case Connection::ReadResult::kDrained:
        case Connection::ReadResult::kStopped:
            break;
        case Connection::ReadResult::kClosed:
            // A callback run during the read may already have closed the channel, in which case
            // run does the rest.
            if (!m_closing.load() && m_connection) dropConnection(nullptr);
            break;
        case Connection::ReadResult::kTooLong:
            logLine("%s: the peer announced a message above %d bytes; closing its connection",
                    m_label.c_str(), Tessel::kMaxMessageLength);
            dropConnection(nullptr);
            break;
    }
}

// Handles one frame, and gives false to stop the reading. The first frame must be the expected
// hello, compared with its length so that the zero byte inside counts.
bool TesselEndpoint::onFrame(const FrameHeader& header, const char* payload) {
    if (m_closing.load() || !m_connection) return false;
    if (!m_helloSeen) {
        if (header.type != kHelloType || std::string(payload, header.length) != m_hello) {
            logLine("%s: the peer (pid %d) is not of this channel; closing its connection", m_label.c_str(),
                    static_cast<int>(m_connection->peerPid()));
            dropConnection(nullptr);
            return false;
        }
        m_helloSeen = true;
        // A peer that was really met clears the backoff, so the next series of failed meetings
        // starts again at 10 ms.
        m_backoff = milliseconds(0);
        {
            std::lock_guard<std::mutex> hold(m_sendMutex);
            // Published before OnChannelConnected, so the callback can already send. The mutex is
            // released first because Send locks it too.
            m_live = m_connection;
            m_connected.store(true);
        }
        if (m_callback) m_callback->OnChannelConnected(m_owner, static_cast<int>(m_connection->peerPid()));
    } else if (m_callback) {
        m_callback->OnMessageReceived(m_owner, payload, static_cast<int>(header.length), header.type);
    }
    // A callback may have deleted the channel or dropped the connection.
    return !m_closing.load() && m_connection != nullptr;
}

// Takes the connection from senders, then from the thread, and sets the time of the next meeting.
// The callback comes last, when the state is settled, since it may delete the channel.
void TesselEndpoint::dropConnection(const char* why) {
    if (!m_connection) return;
    if (why != nullptr) logLine("%s: closing the connection: %s", m_label.c_str(), why);
    m_connection->shutDown();
    {
        std::lock_guard<std::mutex> hold(m_sendMutex);
        m_live.reset();
        m_connected.store(false);
    }
    m_connection.reset();
    // Read before the flag is cleared: only a peer that said hello was reported as connected, so
    // only its loss is reported.
    const bool wasConnected = m_helloSeen;
    m_helloSeen = false;
    // A listening end waits for the next peer; a connecting end meets again
    // at once after a peer it had, later after one that never said hello.
    if (!wasConnected) {
        m_backoff = m_backoff.count() == 0 ? kFirstRetry : std::min(m_backoff * 2, kLastRetry);
        m_nextAttempt = Clock::now() + m_backoff;
    } else {
        m_nextAttempt = Clock::now();
    }
    if (wasConnected && !m_closing.load() && m_callback) m_callback->OnChannelDisconnected(m_owner);
}

void TesselEndpoint::flushBeforeClosing() {
    // Before the peer's hello no sender could queue a message, so there is nothing worth waiting
    // for.
    if (!m_connection || !m_helloSeen) return;
    const auto deadline = Clock::now() + kCloseFlush;
    std::unique_lock<std::mutex> hold(m_sendMutex);
    while (m_connection->hasQueued() && !m_connection->isBroken()) {
        if (!m_connection->flush()) break;
        if (!m_connection->hasQueued() || Clock::now() >= deadline) break;
        // Senders blocked on the mutex can go on while this thread waits for room.
        hold.unlock();
        pollfd room{m_connection->fd(), POLLOUT, 0};
        ::poll(&room, 1, millisecondsUntil(deadline));
        hold.lock();
    }
    if (m_connection->hasQueued())
        logLine("%s: closed with messages the peer did not take in time", m_label.c_str());
}

}  // namespace tessel
