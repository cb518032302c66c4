#include "daemon/web_service/WebServiceLoop.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <vector>

#include "daemon/web_service/WebSession.h"
#include "xlogger/xlogger.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace yb {

namespace {

const char kTag[] = "WebService";

// Port text to a number; false for anything but a decimal 0..65535.
bool parsePort(const std::string& text, unsigned short& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    if (value > 65535) return false;
    port = static_cast<unsigned short>(value);
    return true;
}

std::string chunkedReply(const std::string& text) {
    std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // An empty chunk would read as the terminator: send only the terminator.
    if (!text.empty()) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", text.size());
        reply += size;
        reply += text;
        reply += "\r\n";
    }
    reply += "0\r\n\r\n";
    return reply;
}

}  // namespace

thread_local WebServiceLoop* WebServiceLoop::t_current = nullptr;

WebServiceLoop::WebServiceLoop(WebService& service) : m_service(service) {}

WebServiceLoop::~WebServiceLoop() = default;

void WebServiceLoop::run(const std::string& port) {
    t_current = this;
    bool bound = false;
    for (int attempt = 0; attempt < WebService::kBindAttempts && !m_stop; ++attempt) {
        if (bind(port)) {
            bound = true;
            break;
        }
        xinfo2(kTag, "WebService::Start  bind port failed");
        if (!sleepUnlessStopped(std::chrono::seconds(1))) break;
    }
    if (bound) {
        m_sessionLimit = m_service.m_sessionLimit;
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
            const long spare = static_cast<long>(files.rlim_cur) - WebService::kDescriptorReserve;
            m_sessionLimit = static_cast<int>(std::max(1L, std::min<long>(m_sessionLimit, spare)));
        }
        m_service.m_boundPort = m_acceptor.local_endpoint().port();
        xinfo2(kTag, "WebService::Start  Succ");
        accept();
        m_readiness.start();
        // Runs until stop(): the guard keeps it from returning while nothing is pending.
        auto work = asio::make_work_guard(m_io);
        m_io.run();
        m_service.m_boundPort = 0;
    } else if (!m_stop) {
        xinfo2(kTag, "WebService::Start  bind port failed");
    }

    // Close everything and let the aborted operations finish, so that no
    // connection outlives the thread.
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_acceptRetry.cancel();
    m_readiness.stop();
    for (const auto& session : Sessions(m_sessions)) session->close();
    m_pending.clear();
    m_held.clear();
    m_service.m_heldCount = 0;
    m_io.restart();
    m_io.poll();
    t_current = nullptr;
}

bool WebServiceLoop::bind(const std::string& port) {
    unsigned short number = 0;
    if (!parsePort(port, number)) return false;
    boost::system::error_code error;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), number);
    m_acceptor.open(endpoint.protocol(), error);
    if (!error) m_acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) m_acceptor.bind(endpoint, error);
    if (!error) m_acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        return false;
    }
    return true;
}

void WebServiceLoop::accept() {
    if (!m_acceptor.is_open() || m_stop) return;
    if (static_cast<int>(m_sessions.size()) >= m_sessionLimit) {
        waitForNewcomer();
        return;
    }
    m_acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        if (!m_acceptor.is_open()) return;
        if (error) {
            // Out of descriptors, for instance: try again shortly rather than spin.
            m_acceptRetry.expires_after(std::chrono::milliseconds(100));
            m_acceptRetry.async_wait([this](boost::system::error_code waitError) {
                if (!waitError) accept();
            });
            return;
        }
        // The session watches its socket through m_readiness, not the reactor.
        auto session = std::make_shared<WebSession>(*this, socket.release());
        session->m_place = m_sessions.insert(m_sessions.end(), session);
        session->start();
        accept();
    });
}

// At the limit. Room is made only for a client that is there, and before it
// is accepted, so that the sessions never hold more descriptors than the limit.
void WebServiceLoop::waitForNewcomer() {
    m_acceptor.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code error) {
        if (!error && m_acceptor.is_open()) onNewcomer();
    });
}

void WebServiceLoop::onNewcomer() {
    if (static_cast<int>(m_sessions.size()) < m_sessionLimit) {
        accept();
        return;
    }
    std::chrono::steady_clock::time_point next;
    if (makeRoom(std::chrono::steady_clock::now(), next)) {
        accept();
        return;
    }
    // Every session is in use: look again when the first one's grace ends
    // (a session that ends meanwhile makes room too).
    m_acceptRetry.expires_at(next);
    m_acceptRetry.async_wait([this](boost::system::error_code error) {
        if (!error) onNewcomer();
    });
}

// Closes the session that has gone longest without completing a request
// (the first in m_sessions) past its grace. One that waits for the service
// (a held request, a reply still to come) goes only when all do. False when
// none is past its grace yet; `next` then says when one will be.
bool WebServiceLoop::makeRoom(std::chrono::steady_clock::time_point now,
                              std::chrono::steady_clock::time_point& next) {
    const bool allWait = std::all_of(m_sessions.begin(), m_sessions.end(),
                                     [](const auto& session) { return session->waitsForService(); });
    next = now + WebService::kActiveGrace;
    for (const auto& session : m_sessions) {
        if (session->waitsForService() != allWait) continue;
        if (session->evictableFrom() <= now) {
            std::shared_ptr<WebSession> victim = session;
            victim->close();
            return true;
        }
        next = std::min(next, session->evictableFrom());
    }
    return false;
}

bool WebServiceLoop::sleepUnlessStopped(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (!m_stop) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(50)));
    }
    return false;
}

void WebServiceLoop::completed(WebSession& session) {
    session.markCompleted();
    m_sessions.splice(m_sessions.end(), m_sessions, session.m_place);
}

void WebServiceLoop::handleRequest(const std::shared_ptr<WebSession>& session, const std::string& target,
                                   std::string& body) {
    const std::size_t mark = target.find('?');
    WebRequest request;
    request.path.assign(target, 0, mark);
    if (mark != std::string::npos) request.query.assign(target, mark + 1, std::string::npos);
    request.body.swap(body);
    // Behind the connections already waiting for their turn, however much
    // room there is now.
    if (!m_held.empty() || !offer(session, request)) hold(session, std::move(request));
}

bool WebServiceLoop::offer(const std::shared_ptr<WebSession>& session, const WebRequest& request) {
    const WebService::Handler* handler = findHandler(request.path);
    if (!handler) return true;  // no reply at all, as for any unknown path
    auto path = m_pending.find(request.path);
    if (path == m_pending.end()) path = m_pending.emplace(request.path, std::deque<WebSession*>()).first;
    path->second.push_back(session.get());
    ++session->m_pending;
    if ((*handler)(request.query, request.body)) return true;
    // Not answered: the entry is still the newest.
    path->second.pop_back();
    --session->m_pending;
    return false;
}

const WebService::Handler* WebServiceLoop::findHandler(const std::string& path) {
    const unsigned version = m_service.m_handlersVersion.load(std::memory_order_acquire);
    if (version != m_handlersSeen) {
        std::lock_guard<std::mutex> lock(m_service.m_handlerLock);
        m_handlers = m_service.m_handlers;
        m_handlersSeen = m_service.m_handlersVersion.load(std::memory_order_relaxed);
    }
    const auto found = m_handlers.find(path);
    return found == m_handlers.end() ? nullptr : found->second.get();
}

void WebServiceLoop::hold(const std::shared_ptr<WebSession>& session, WebRequest request) {
    if (session->closed()) return;
    session->m_held = std::move(request);
    m_held.push_back(session.get());
    heldChanged();
}

// One request per waiting session in turn: a session whose request is taken
// reads on, and its next request waits behind the others.
void WebServiceLoop::retryHeld() {
    while (!m_held.empty()) {
        std::shared_ptr<WebSession> session = m_held.front()->shared_from_this();
        m_held.pop_front();
        WebRequest request = std::move(*session->m_held);
        session->m_held.reset();
        if (!offer(session, request)) {
            // Still first in line.
            if (!session->closed()) {
                session->m_held = std::move(request);
                m_held.push_front(session.get());
            }
            break;
        }
        heldChanged();
        session->resumeReading();
    }
    heldChanged();
}

void WebServiceLoop::reply(const std::string& uri, const std::string& text) {
    const auto path = m_pending.find(uri);
    if (path == m_pending.end() || path->second.empty()) return;
    std::shared_ptr<WebSession> session = path->second.front()->shared_from_this();
    path->second.pop_front();
    --session->m_pending;
    if (text != m_replyText || m_reply.empty()) {
        m_replyText = text;
        m_reply = chunkedReply(text);
    }
    session->write(m_reply);
    session->resumeReading();
}

void WebServiceLoop::forget(WebSession& session) {
    if (session.m_pending > 0)
        for (auto& path : m_pending)
            path.second.erase(std::remove(path.second.begin(), path.second.end(), &session),
                              path.second.end());
    const auto held = std::find(m_held.begin(), m_held.end(), &session);
    if (held != m_held.end()) m_held.erase(held);
    heldChanged();
    m_sessions.erase(session.m_place);
}

}  // namespace yb
