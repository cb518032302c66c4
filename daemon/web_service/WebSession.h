#pragma once

// One accepted connection of the web service: reads requests one after the
// other, writes replies in order, and closes when the peer ends, a request is
// malformed or too large, or it has been idle with nothing pending for
// WebService::kIdleSeconds. Its socket is watched by the loop's
// SocketReadiness: it receives when the socket is readable, so a request
// costs one receive, and writes a reply straight away when nothing waits
// before it; only what the kernel does not take waits for writability.
// Internal to the web service; used on the service thread only.

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "daemon/web_service/RequestParser.h"
#include "daemon/web_service/SocketReadiness.h"
#include "daemon/web_service/WebServiceLoop.h"

namespace yb {

class WebSession : public std::enable_shared_from_this<WebSession>, private SocketReadiness::Watcher {
public:
    // Takes `fd`, a connected socket.
    WebSession(WebServiceLoop& loop, int fd);
    ~WebSession();
    WebSession(const WebSession&) = delete;
    WebSession& operator=(const WebSession&) = delete;

    void start();
    void write(const std::string& bytes);
    void close();
    // Parses and reads again once its held request was taken or its client
    // has taken enough of its replies.
    void resumeReading();

    bool closed() const { return m_closed; }
    // Waits for the service: a request held or pending on a handler.
    bool waitsForService() const { return m_held.has_value() || m_pending > 0; }
    // When it may give its place to a newcomer: once it has gone the grace
    // without completing a request; a client that has not completed one yet
    // has a shorter grace, enough to send its request's head.
    std::chrono::steady_clock::time_point evictableFrom() const {
        return m_lastCompleted + (m_completedAny ? WebService::kActiveGrace : WebService::kFirstRequestGrace);
    }
    void markCompleted() {
        m_lastCompleted = m_lastActivity;  // stamped by the receive that completed it
        m_completedAny = true;
    }

    // Kept by the loop.
    int m_pending = 0;  // requests waiting for a reply
    std::optional<WebRequest> m_held;
    WebServiceLoop::Sessions::iterator m_place;  // in the loop's sessions

private:
    void onReadiness(uint32_t events) override;
    // Receives and handles what the socket holds, while the session may take more.
    void pump();
    // One receive; false when it got nothing (none there, or the session ended).
    bool receive();
    void parseBuffered();
    void flushWrites();
    void closeIfDone();
    void touch();
    void armIdle(std::chrono::steady_clock::duration span);
    // Replies the client has yet to take, answered or not.
    int waiting() const { return m_pending + static_cast<int>(m_writes.size()); }
    void newParser() { m_parser.emplace(m_target, m_body); }

    WebServiceLoop& m_loop;
    int m_fd;
    boost::asio::steady_timer m_idle;
    std::chrono::steady_clock::time_point m_lastActivity;
    std::chrono::steady_clock::time_point m_lastCompleted;  // or accepted, before its first request
    bool m_completedAny = false;
    boost::beast::flat_buffer m_buffer;  // bytes received and not yet parsed
    std::string m_target, m_body;        // of the request being parsed
    std::optional<RequestParser> m_parser;
    std::deque<std::string> m_writes;  // what the kernel has not taken yet, in order
    bool m_closed = false;
    bool m_readPaused = false;
    bool m_inputEnded = false;
    // The socket may hold bytes that no readiness will announce: the last
    // receive filled its buffer, or the session was not reading.
    bool m_mayHaveMore = false;
    bool m_peerShut = false;  // the client has ended its sending
};

}  // namespace yb
