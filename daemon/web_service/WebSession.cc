#include "daemon/web_service/WebSession.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace yb {

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;

// The steady clock to within a few milliseconds (never ahead of it), at a
// fraction of its cost: enough to stamp a session's activity, done several
// times a request. The stamps are compared with the precise clock.
std::chrono::steady_clock::time_point coarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                                 std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace

WebSession::WebSession(WebServiceLoop& loop, int fd) : m_loop(loop), m_fd(fd), m_idle(loop.m_io) {}

WebSession::~WebSession() {
    if (m_fd >= 0) ::close(m_fd);
}

void WebSession::start() {
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    newParser();
    touch();
    m_lastCompleted = m_lastActivity;
    armIdle(std::chrono::seconds(WebService::kIdleSeconds));
    // A request already there is reported at once.
    if (!m_loop.m_readiness.add(m_fd, this)) close();
}

void WebSession::onReadiness(uint32_t events) {
    auto self = shared_from_this();  // a handler may end this session
    if (m_closed) return;
    if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) && !m_writes.empty()) flushWrites();
    if (m_closed || !(events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP))) return;
    // The client's end of input comes with its last bytes: no readiness
    // will follow to announce it.
    if (events & (EPOLLRDHUP | EPOLLERR | EPOLLHUP)) m_peerShut = true;
    m_mayHaveMore = true;
    if (!m_readPaused) pump();
}

void WebSession::pump() {
    for (;;) {
        parseBuffered();
        if (m_closed || m_readPaused) return;
        if (m_inputEnded) {
            closeIfDone();
            return;
        }
        if (!m_mayHaveMore || !receive()) return;
    }
}

bool WebSession::receive() {
    for (;;) {
        const auto space = m_buffer.prepare(kReadChunk);
        const ssize_t got = ::recv(m_fd, space.data(), space.size(), MSG_DONTWAIT);
        if (got > 0) {
            m_buffer.commit(static_cast<std::size_t>(got));
            m_mayHaveMore = m_peerShut || static_cast<std::size_t>(got) == space.size();
            touch();
            return true;
        }
        m_mayHaveMore = false;
        if (got == 0) {
            // The client is done sending. What it asked for is still
            // answered: the session ends once nothing waits.
            m_inputEnded = true;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) close();
        return false;
    }
}

void WebSession::parseBuffered() {
    while (!m_closed) {
        if (m_held || waiting() >= WebService::kMaxWaitingReplies) {
            // A client that sends and never reads would queue replies
            // without bound, and a held request must stay the last one
            // read: read nothing more for now.
            m_readPaused = true;
            return;
        }
        if (m_buffer.size() == 0) return;
        boost::system::error_code error;
        const std::size_t used = m_parser->put(m_buffer.data(), error);
        m_buffer.consume(used);
        if (error == boost::beast::http::error::need_more) {
            if (used == 0) return;
            continue;
        }
        if (error) {
            close();
            return;
        }
        if (!m_parser->is_done()) continue;
        newParser();
        m_loop.completed(*this);
        m_loop.handleRequest(shared_from_this(), m_target, m_body);
    }
}

void WebSession::resumeReading() {
    if (!m_readPaused || m_closed || m_held || waiting() >= WebService::kMaxWaitingReplies) return;
    m_readPaused = false;
    // Bytes that came meanwhile were announced to nobody.
    m_mayHaveMore = true;
    pump();
}

void WebSession::write(const std::string& bytes) {
    if (m_closed) return;
    touch();
    if (!m_writes.empty()) {
        m_writes.push_back(bytes);
        return;
    }
    const ssize_t written = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written == static_cast<ssize_t>(bytes.size())) {
        if (m_inputEnded) closeIfDone();
        return;
    }
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        close();
        return;
    }
    // The rest goes when the socket is writable again.
    m_writes.push_back(written > 0 ? bytes.substr(static_cast<std::size_t>(written)) : bytes);
}

void WebSession::flushWrites() {
    while (!m_writes.empty()) {
        std::string& head = m_writes.front();
        const ssize_t written = ::send(m_fd, head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            close();
            return;
        }
        touch();
        if (static_cast<std::size_t>(written) == head.size())
            m_writes.pop_front();
        else
            head.erase(0, static_cast<std::size_t>(written));
    }
    if (m_inputEnded)
        closeIfDone();
    else
        resumeReading();
}

void WebSession::closeIfDone() {
    if (!waitsForService() && m_writes.empty()) close();
}

void WebSession::close() {
    if (m_closed) return;
    m_closed = true;
    m_loop.m_readiness.remove(m_fd, this);
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    m_fd = -1;
    m_idle.cancel();
    m_loop.forget(*this);
}

void WebSession::touch() { m_lastActivity = coarseNow(); }

// One timer per idle period rather than one re-arm per request: when it
// fires early for a session that was active since, it waits the rest.
void WebSession::armIdle(std::chrono::steady_clock::duration span) {
    m_idle.expires_after(span);
    m_idle.async_wait([weak = weak_from_this()](boost::system::error_code error) {
        if (error) return;  // cancelled
        auto self = weak.lock();
        if (!self || self->m_closed) return;
        const auto idle = std::chrono::seconds(WebService::kIdleSeconds);
        const auto since = std::chrono::steady_clock::now() - self->m_lastActivity;
        // A request still waiting for its handler keeps the connection;
        // replies its client has not taken for this long do not.
        if (since < idle)
            self->armIdle(idle - since);
        else if (self->waitsForService())
            self->armIdle(idle);
        else
            self->close();
    });
}

}  // namespace yb
