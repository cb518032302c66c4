#include "tessel/TesselEndpoint.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "tessel/SocketName.h"
#include "tessel/Tessel.h"
#include "tessel/TesselFolder.h"
#include "tessel/TesselLog.h"
#include "tessel/WireFormat.h"

namespace tessel {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kFirstRetry{10};
constexpr milliseconds kLastRetry{500};
// A connected peer that does not say hello within this time is dropped.
constexpr milliseconds kHelloTime{5000};
// How often a listening end makes sure its socket file is still its own.
constexpr milliseconds kOwnershipCheck{1000};
// Closing. The deleting caller waits while the peer answers: until neither
// side has moved a byte for kAnswerTime, and kCloseTime in all. A live peer
// answers the close at once; one that does not is stopped or hung, and the
// endpoint's thread then closes alone: it goes on while the peer moves bytes
// and gives up after kCloseTime without one, or kCloseLimit in all.
constexpr milliseconds kAnswerTime{100};
constexpr milliseconds kCloseTime{2000};
constexpr milliseconds kCloseLimit{20000};
// How long an end whose peer closes waits, without a byte either way, for the
// peer to end the stream.
constexpr milliseconds kDrainTime{kCloseTime + milliseconds(1000)};
constexpr uint32_t kWakeTag = 0;
constexpr uint32_t kConnectionTag = 1;
constexpr uint32_t kListenTag = 2;
// How long a sender on another thread writes a large message on itself while
// the peer reads, before the rest is copied into the queue.
constexpr milliseconds kSendWait{500};
constexpr int kWaitingSend = 64 * 1024;  // the smallest message a sender writes on itself

int millisecondsUntil(std::chrono::steady_clock::time_point when) {
    const auto left = std::chrono::duration_cast<milliseconds>(when - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(left.count()) + 1;
}

// Threads that finish a close alone, after their caller has gone, each with
// the flag it sets at its very end. They are joined, never detached: a process
// that exits, or a plug-in bundle that is unloaded (its exit handlers run
// then), waits for them, so that what Send took still reaches a peer that
// reads and none of them runs this library's code once it is gone. Never
// destroyed: a joinable std::thread must not be.
struct Lingering {
    std::mutex mutex;
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
};
Lingering* g_lingering = new Lingering;

void adoptLingering(std::thread thread, std::shared_ptr<std::atomic<bool>> ended) {
    std::vector<std::thread> finished;
    {
        std::lock_guard<std::mutex> hold(g_lingering->mutex);
        auto& threads = g_lingering->threads;
        for (auto it = threads.begin(); it != threads.end();) {
            if (it->second->load()) {
                finished.push_back(std::move(it->first));
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
        threads.emplace_back(std::move(thread), std::move(ended));
    }
    for (std::thread& each : finished) each.join();  // at their last steps
}

// Each close ends within kCloseLimit.
void joinLingering() {
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
    {
        std::lock_guard<std::mutex> hold(g_lingering->mutex);
        threads.swap(g_lingering->threads);
    }
    for (auto& each : threads) {
        if (each.first.get_id() == std::this_thread::get_id()) {
            each.first.detach();  // an exit from inside the callback that deleted its channel
        } else {
            each.first.join();
        }
    }
}

void registerExitWait() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(joinLingering);
        // A forked child has none of the threads: it starts with none to join.
        ::pthread_atfork(nullptr, nullptr, [] { g_lingering = new Lingering; });
    });
}

}  // namespace

TesselEndpoint::TesselEndpoint(const Tessel* owner, std::string channel, std::string peerId,
                               Callback* callback)
    : m_owner(owner),
      m_channel(std::move(channel)),
      m_peerId(std::move(peerId)),
      m_hello(helloPayload(m_channel, m_peerId)),
      m_callback(callback) {
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.u32 = kWakeTag;
    ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wakeEvent);
    const std::string folder = TesselUserFolder();
    SocketName name;
    if (folder.empty()) {
        m_label = "(no folder)";
    } else if (!makeSocketName(folder, m_channel, m_peerId, &name)) {
        logLine("the folder %s is too long for a socket address", folder.c_str());
        m_label = "(no socket)";
    } else {
        m_label = name.socketPath.substr(folder.size() + 1);
        m_rendezvous.reset(new Rendezvous(name));
    }
}

TesselEndpoint::~TesselEndpoint() {
    if (m_epollFd >= 0) ::close(m_epollFd);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void TesselEndpoint::watch(Watch* watched, uint32_t tag, int fd, uint32_t events) {
    if (watched->fd == fd && watched->events == events) return;
    if (watched->fd >= 0 && watched->fd != fd) ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, watched->fd, nullptr);
    if (fd >= 0) {
        epoll_event event{};
        event.events = events;
        event.data.u32 = tag;
        if (watched->fd != fd || ::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, fd, &event) != 0)
            ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event);
    }
    watched->fd = fd;
    watched->events = events;
}

void TesselEndpoint::start() {
    registerExitWait();
    // Held until m_thread is set, so that the thread (which may delete its
    // channel in a callback and so detach itself) sees it set.
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_thread = std::thread(&TesselEndpoint::run, this, shared_from_this());
}

void TesselEndpoint::close() {
    const bool inCallback = onOwnThread();
    m_stage.store(inCallback ? Stage::kClosingInCallback : Stage::kClosing);
    if (!m_thread.joinable()) return;
    if (inCallback) {
        // The callback that deletes its channel returns into this thread,
        // which closes the channel and ends; nobody waits for it.
        logLine("%s: channel deleted inside its own callback; it closes when the callback returns",
                m_label.c_str());
        adoptLingering(std::move(m_thread), m_ended);
        return;
    }
    wake();
    std::unique_lock<std::mutex> hold(m_stateMutex);
    m_releasedChanged.wait(hold, [this] { return m_stage.load() >= Stage::kReleased; });
    const bool finishing = m_stage.load() == Stage::kEnded;
    hold.unlock();
    if (finishing) {
        m_thread.join();
    } else {
        adoptLingering(std::move(m_thread), m_ended);
    }
}

void TesselEndpoint::releaseCaller(bool threadEnds) {
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_stage.store(threadEnds ? Stage::kEnded : Stage::kReleased);
    m_releasedChanged.notify_all();
}

void TesselEndpoint::wake() {
    const uint64_t one = 1;
    ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
    (void)ignored;
}

bool TesselEndpoint::send(const void* data, int length, unsigned type) {
    if (length < 0 || (data == nullptr && length > 0) || length > Tessel::kMaxMessageLength) {
        logLine("%s: refused to send a message of %d bytes", m_label.c_str(), length);
        return false;
    }
    const std::shared_ptr<Connection> connection = live();
    if (!connection) return false;
    // The endpoint's own thread never waits for the peer: it is the one that
    // reads what the peer sends meanwhile.
    const bool mayWait = length >= kWaitingSend && !onOwnThread();
    const auto waitUntil = mayWait ? Clock::now() + kSendWait : Clock::time_point();
    bool queueStarted = false;
    switch (connection->write(type, data, static_cast<size_t>(length), waitUntil, &queueStarted)) {
        case Connection::WriteResult::kWritten:
            return true;
        case Connection::WriteResult::kQueued:
            if (queueStarted) wake();  // the thread now waits for room in the socket
            return true;
        case Connection::WriteResult::kFull:
            // Logged once for the series; the thread writes the count once
            // the peer has read the queue empty (reportFullRefusals).
            if (m_fullRefusals.fetch_add(1) == 0)
                logLine(
                    "%s: the peer does not read and %d bytes wait for it; refusing messages until it does",
                    m_label.c_str(), Tessel::kMaxQueuedLength);
            return false;
        case Connection::WriteResult::kBroken:
            break;
    }
    return false;  // the peer is going; the endpoint thread reads its end
}

bool TesselEndpoint::waitForSendQueueEmpty(unsigned timeoutMs) {
    const auto deadline = Clock::now() + milliseconds(timeoutMs);
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard<std::mutex> hold(m_stateMutex);
        connection = m_live ? m_live : m_draining;
    }
    // Writes itself rather than waiting for the endpoint thread, which may be
    // the caller (inside a callback) or busy in one.
    if (!connection) return !m_lostQueued.load();
    return connection->flushUntil(deadline);
}

bool TesselEndpoint::firstRefusalOf(pid_t pid) {
    // A refused end retries a few times a second: one line per process.
    if (pid == m_lastRefused) return false;
    m_lastRefused = pid;
    return true;
}

void TesselEndpoint::reportOversized() {
    if (m_oversized > 1)
        logLine("%s: %llu connections in all were closed for announcing a message above %d bytes",
                m_label.c_str(), m_oversized, Tessel::kMaxMessageLength);
    m_oversized = 0;
}

void TesselEndpoint::reportFullRefusals() {
    const unsigned full = m_fullRefusals.exchange(0);
    if (full > 0) logLine("%s: %u messages were refused while the peer did not read", m_label.c_str(), full);
}

std::shared_ptr<Connection> TesselEndpoint::live() const {
    std::lock_guard<std::mutex> hold(m_stateMutex);
    return m_live;
}

void TesselEndpoint::setLive(std::shared_ptr<Connection> connection) {
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_connected.store(connection != nullptr);
    m_draining.reset();
    m_live = std::move(connection);
}

void TesselEndpoint::run(std::shared_ptr<TesselEndpoint> self) {
    m_threadId.store(std::this_thread::get_id());
    ::pthread_setname_np(::pthread_self(), "tessel");
    { std::lock_guard<std::mutex> started(m_stateMutex); }
    while (!closing()) runOnce();
    closeConnection();
    if (m_connection) m_connection->shutDown();
    setLive(nullptr);
    m_connection.reset();
    reportOversized();
    reportFullRefusals();
    m_rendezvous.reset();
    releaseCaller(true);
    const std::shared_ptr<std::atomic<bool>> ended = m_ended;
    self.reset();  // may end this endpoint: its channel is gone
    ended->store(true);
}

void TesselEndpoint::runOnce() {
    if (m_rendezvous && !m_connection && m_rendezvous->listeningFd() < 0 && Clock::now() >= m_nextAttempt)
        meetPeer();
    const Ready ready = waitForEvents();
    if (closing()) return;

    // The connection first: a peer that left and a new one that arrived in the
    // same round are seen in that order.
    if (m_connection) {
        // Reading first: what the peer sent before it went is delivered.
        if (ready.connection & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) readFrames();
        if (m_connection && (ready.connection & EPOLLOUT || ready.flushAgain) && !closing()) {
            // A failure shows as the end of the stream.
            m_flushBusy = m_connection->flush() == Connection::FlushResult::kBusy;
            if (m_fullRefusals.load() > 0 && m_connection && !m_connection->hasQueued()) reportFullRefusals();
        }
        if (m_connection && !m_helloSeen && Clock::now() >= m_helloDeadline) dropConnection("no hello");
        if (m_connection && m_peerClosed) {
            // The closing peer still reads what was taken before its close,
            // or sends what it had taken: wait while bytes move.
            const uint64_t moved = m_connection->bytesMoved();
            if (moved != m_drainMoved) {
                m_drainMoved = moved;
                m_drainDeadline = Clock::now() + kDrainTime;
            } else if (Clock::now() >= m_drainDeadline) {
                dropConnection("the closing peer did not end the stream");
            }
        }
    }
    if (closing() || !m_rendezvous || m_rendezvous->listeningFd() < 0) return;
    if (ready.listener) accept();
    if (Clock::now() >= m_nextOwnershipCheck) {
        m_nextOwnershipCheck = Clock::now() + kOwnershipCheck;
        if (!m_rendezvous->stillOwnsFile()) {
            logLine("%s: the socket file was replaced; meeting again", m_label.c_str());
            watch(&m_listenWatch, kListenTag, -1, 0);
            m_rendezvous->stopListening();
            m_nextAttempt = Clock::now();
        }
    }
}

void TesselEndpoint::meetPeer() {
    int fd = -1;
    switch (m_rendezvous->meet(&fd)) {
        case Rendezvous::Outcome::kConnected: {
            pid_t pid = 0;
            uid_t uid = 0;
            if (peerCredentials(fd, &pid, &uid) && uid == geteuid()) {
                adopt(fd, pid);
                return;
            }
            if (firstRefusalOf(pid))
                logLine("%s: refused the listening end of uid %u (pid %d)", m_label.c_str(),
                        static_cast<unsigned>(uid), static_cast<int>(pid));
            ::close(fd);
            break;
        }
        case Rendezvous::Outcome::kListening:
            m_nextOwnershipCheck = Clock::now() + kOwnershipCheck;
            return;
        case Rendezvous::Outcome::kBusy:
        case Rendezvous::Outcome::kLocked:
        case Rendezvous::Outcome::kFailed:
            break;
    }
    retryLater();
}

void TesselEndpoint::retryLater() {
    m_backoff = m_backoff.count() == 0 ? kFirstRetry : std::min(m_backoff * 2, kLastRetry);
    m_nextAttempt = Clock::now() + m_backoff;
}

TesselEndpoint::Ready TesselEndpoint::waitForEvents() {
    Ready ready;
    uint32_t connectionEvents = EPOLLIN;
    if (m_connection && m_connection->hasQueued() && !m_connection->isBroken()) {
        // While a sender writes, it drains the queue itself; look again soon.
        if (m_flushBusy) {
            ready.flushAgain = true;
        } else {
            connectionEvents |= EPOLLOUT;
        }
    }
    m_flushBusy = false;
    const bool listening = m_rendezvous && m_rendezvous->listeningFd() >= 0;
    watch(&m_connectionWatch, kConnectionTag, m_connection ? m_connection->fd() : -1, connectionEvents);
    watch(&m_listenWatch, kListenTag, listening ? m_rendezvous->listeningFd() : -1, EPOLLIN);

    int timeout = -1;
    auto sooner = [&timeout](Clock::time_point when) {
        const int ms = millisecondsUntil(when);
        if (timeout < 0 || ms < timeout) timeout = ms;
    };
    if (m_connection && !m_helloSeen) sooner(m_helloDeadline);
    if (m_connection && m_peerClosed) sooner(m_drainDeadline);
    if (listening) sooner(m_nextOwnershipCheck);
    if (m_rendezvous && !m_connection && !listening) sooner(m_nextAttempt);
    if (ready.flushAgain) sooner(Clock::now() + milliseconds(2));

    epoll_event events[3];
    const int count = ::epoll_wait(m_epollFd, events, 3, timeout);
    if (count < 0 && errno != EINTR)
        logLine("%s: epoll_wait failed: %s", m_label.c_str(), std::strerror(errno));
    for (int i = 0; i < count; ++i) {
        if (events[i].data.u32 == kWakeTag) {
            uint64_t ignored;
            ssize_t got = ::read(m_wakeFd, &ignored, sizeof ignored);
            (void)got;
        } else if (events[i].data.u32 == kConnectionTag) {
            ready.connection = events[i].events;
        } else {
            ready.listener = true;
        }
    }
    return ready;
}

void TesselEndpoint::accept() {
    for (;;) {
        const int fd = ::accept4(m_rendezvous->listeningFd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        pid_t pid = 0;
        uid_t uid = 0;
        if (!peerCredentials(fd, &pid, &uid) || uid != geteuid()) {
            if (firstRefusalOf(pid))
                logLine("%s: refused a peer of uid %u (pid %d)", m_label.c_str(), static_cast<unsigned>(uid),
                        static_cast<int>(pid));
            ::close(fd);
        } else if (m_connection) {
            if (firstRefusalOf(pid))
                logLine("%s: refused a second peer (pid %d) while one is connected", m_label.c_str(),
                        static_cast<int>(pid));
            ::close(fd);
        } else {
            adopt(fd, pid);
        }
    }
}

void TesselEndpoint::adopt(int fd, pid_t peerPid) {
    m_connection = std::make_shared<Connection>(fd, peerPid);
    m_helloSeen = false;
    m_helloDeadline = Clock::now() + kHelloTime;
    bool queueStarted = false;  // the thread sees the queue itself
    m_connection->write(kHelloType, m_hello.data(), m_hello.size(), Clock::time_point(), &queueStarted);
}

void TesselEndpoint::readFrames() {
    const auto result = m_connection->read(
        [this](const FrameHeader& header, const char* payload) { return onFrame(header, payload); });
    switch (result) {
        case Connection::ReadResult::kDrained:
        case Connection::ReadResult::kStopped:
            break;
        case Connection::ReadResult::kClosed:
            if (!closing() && m_connection) dropConnection(nullptr);
            break;
        case Connection::ReadResult::kTooLong:
            // A peer may reconnect and do it again, thousands of times a
            // minute: the first is logged, the others only counted.
            if (m_oversized++ == 0)
                logLine("%s: the peer (pid %d) announced a message above %d bytes; closing its connection",
                        m_label.c_str(), static_cast<int>(m_connection->peerPid()),
                        Tessel::kMaxMessageLength);
            dropConnection(nullptr, true);
            break;
    }
}

bool TesselEndpoint::onFrame(const FrameHeader& header, const char* payload) {
    // The frame is taken off the buffer already: a channel that is being
    // deleted delivers it while its caller waits; once no callback may run (a
    // delete inside a callback, or a caller that could not wait), it is
    // only counted.
    if (!m_connection) return false;
    if (header.control) {
        if (!m_helloSeen) {
            dropConnection("a control frame before the hello");
            return false;
        }
        return onControl(header.type);
    }
    if (!m_helloSeen) {
        if (header.type != kHelloType || std::string(payload, header.length) != m_hello) {
            if (firstRefusalOf(m_connection->peerPid()))
                logLine("%s: the peer (pid %d) is not of this channel; closing its connection",
                        m_label.c_str(), static_cast<int>(m_connection->peerPid()));
            dropConnection(nullptr);
            return false;
        }
        m_helloSeen = true;
        m_backoff = milliseconds(0);
        m_lostQueued.store(false);
        setLive(m_connection);
        if (m_callback && !callbacksOver())
            m_callback->OnChannelConnected(m_owner, static_cast<int>(m_connection->peerPid()));
    } else if (m_peerClosed) {
        // Nothing follows a peer's close; a peer that sends on is ignored.
        return true;
    } else if (callbacksOver()) {
        ++m_undelivered;
    } else if (m_callback) {
        m_callback->OnMessageReceived(m_owner, payload, static_cast<int>(header.length), header.type);
    }
    // A callback may have deleted the channel or dropped the connection.
    return (!closing() || m_closeReading) && m_connection != nullptr;
}

bool TesselEndpoint::onControl(uint32_t code) {
    if (m_closeReading) {
        // Closing: the peer's end, or its own close (both ends close at once),
        // comes after the last message it sends.
        if (code == kEndCode || code == kCloseCode) m_closeDone = true;
        return !m_closeDone;
    }
    if (code != kCloseCode || m_peerClosed) return true;  // an end without a close: nothing to do
    // The peer closes: what Send took so far goes out, then our end; Send
    // refuses from now on, so a caller keeps what the peer will not get.
    m_peerClosed = true;
    m_drainDeadline = Clock::now() + kDrainTime;
    m_drainMoved = m_connection->bytesMoved();
    {
        std::lock_guard<std::mutex> hold(m_stateMutex);
        m_connected.store(false);
        m_draining = m_live;
        m_live.reset();
    }
    m_connection->seal(kEndCode);
    if (!closing() && m_callback) m_callback->OnChannelDisconnected(m_owner);
    return !closing() && m_connection != nullptr;
}

void TesselEndpoint::dropConnection(const char* why, bool oversized) {
    if (!m_connection) return;
    if (why != nullptr) logLine("%s: closing the connection: %s", m_label.c_str(), why);
    if (m_connection->hasQueued()) m_lostQueued.store(true);
    if (!oversized) reportOversized();
    reportFullRefusals();
    m_connection->shutDown();
    setLive(nullptr);
    watch(&m_connectionWatch, kConnectionTag, -1, 0);  // while its descriptor is surely open
    m_connection.reset();
    const bool wasConnected = m_helloSeen;
    const bool reported = m_peerClosed;  // its disconnect was reported at its close
    m_helloSeen = false;
    m_peerClosed = false;
    // A listening end waits for the next peer; a connecting end meets again
    // at once after a peer it had, later after one that never said hello.
    if (wasConnected) {
        m_nextAttempt = Clock::now();
    } else {
        retryLater();
    }
    if (wasConnected && !reported && !closing() && m_callback) m_callback->OnChannelDisconnected(m_owner);
}

void TesselEndpoint::closeConnection() {
    if (!m_connection || !m_helloSeen) return;
    // Our close goes after everything Send took. When the peer closed first,
    // our end is queued already and the peer sends nothing more: only the
    // queue goes out.
    m_closeReading = !m_peerClosed && m_connection->seal(kCloseCode);
    const auto start = Clock::now();
    auto lastMoved = start;
    uint64_t moved = m_connection->bytesMoved();
    bool ended = false;
    bool gaveUp = false;
    for (;;) {
        // Reading first: frames may wait in the buffer from the last round.
        if (m_closeReading && !m_closeDone) {
            switch (m_connection->read([this](const FrameHeader& header, const char* payload) {
                return onFrame(header, payload);
            })) {
                case Connection::ReadResult::kDrained:
                case Connection::ReadResult::kStopped:
                    break;
                case Connection::ReadResult::kClosed:
                case Connection::ReadResult::kTooLong:
                    ended = true;
                    break;
            }
        }
        if (m_connection->hasQueued() && !m_connection->isBroken()) m_connection->flush();
        const bool sent = !m_connection->hasQueued() || m_connection->isBroken();
        if (ended || (sent && (!m_closeReading || m_closeDone))) break;

        const auto now = Clock::now();
        if (m_connection->bytesMoved() != moved) {
            moved = m_connection->bytesMoved();
            lastMoved = now;
        }
        if (!callbacksOver() && (now - lastMoved >= kAnswerTime || now - start >= kCloseTime)) {
            logLine("%s: the peer does not answer the close; it goes on without the caller", m_label.c_str());
            releaseCaller();
        }
        if (now - lastMoved >= kCloseTime || now - start >= kCloseLimit) {
            gaveUp = true;
            break;
        }
        const auto next = callbacksOver() ? std::min(lastMoved + kCloseTime, start + kCloseLimit)
                                          : std::min(lastMoved + kAnswerTime, start + kCloseTime);
        pollfd events{m_connection->fd(), 0, 0};
        if (m_closeReading && !m_closeDone) events.events |= POLLIN;
        if (!sent) events.events |= POLLOUT;
        if (::poll(&events, 1, std::max(1, millisecondsUntil(next))) < 0 && errno != EINTR) break;
    }
    m_closeReading = false;
    if (m_connection->hasQueued()) {
        logLine("%s: closed with messages the peer did not take in time", m_label.c_str());
    } else if (gaveUp) {
        logLine("%s: closed before the peer ended the stream; what it sent since is lost", m_label.c_str());
    }
    if (m_undelivered > 0)
        logLine("%s: %llu messages of the peer came after the channel was deleted and were not delivered",
                m_label.c_str(), m_undelivered);
}

}  // namespace tessel
