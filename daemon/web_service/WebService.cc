#include "daemon/web_service/WebService.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <system_error>
#include <vector>

#include "xlogger/xlogger.h"

namespace asio = boost::asio;
namespace http = boost::beast::http;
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

class WebSession;

// One run of the service thread: its event loop, listening socket, live
// connections and pending requests. Everything but `stop` is used on the
// service thread only.
class WebServiceLoop : public std::enable_shared_from_this<WebServiceLoop> {
public:
    explicit WebServiceLoop(WebService& service) : m_service(service) {}

    void run(const std::string& port);
    void stop() {
        m_stop = true;
        m_io.stop();
    }
    bool onServiceThread() const { return std::this_thread::get_id() == m_threadId.load(); }

    void handleRequest(const std::shared_ptr<WebSession>& session, http::request<http::string_body>& request);
    void reply(const std::string& uri, const std::string& text);
    void forget(const WebSession* session);

    asio::io_context m_io;

private:
    bool bind(const std::string& port);
    void accept();
    bool sleepUnlessStopped(std::chrono::milliseconds span);

    WebService& m_service;
    std::atomic<bool> m_stop{false};
    std::atomic<std::thread::id> m_threadId{};
    tcp::acceptor m_acceptor{m_io};
    asio::steady_timer m_acceptRetry{m_io};
    int m_sessionLimit = WebService::kDefaultSessionLimit;
    bool m_acceptPaused = false;  // at the session limit: no accept pending
    std::multimap<std::string, std::weak_ptr<WebSession>> m_pending;  // oldest first among equal paths
    std::vector<std::weak_ptr<WebSession>> m_sessions;
};

// One accepted connection: reads requests one after the other, writes replies
// in order, and closes when the peer ends, a request is malformed or too
// large, or it has been idle with nothing pending for kIdleSeconds.
class WebSession : public std::enable_shared_from_this<WebSession> {
public:
    WebSession(WebServiceLoop& loop, tcp::socket socket)
        : m_loop(loop), m_socket(std::move(socket)), m_idle(m_loop.m_io) {}

    void start() {
        armIdle();
        read();
    }

    void write(std::string bytes) {
        if (m_closed) return;
        m_writes.push_back(std::move(bytes));
        if (m_writes.size() == 1) writeHead();
    }

    void close() {
        if (m_closed) return;
        m_closed = true;
        boost::system::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
        m_idle.cancel();
        m_loop.forget(this);
    }

    // Reads again once the client has taken enough of its replies.
    void resumeReading() {
        if (!m_readPaused || m_closed || waiting() >= WebService::kMaxWaitingReplies) return;
        m_readPaused = false;
        read();
    }

    int m_pending = 0;

private:
    void read() {
        m_parser.emplace();
        m_parser->header_limit(WebService::kHeaderLimit);
        m_parser->body_limit(WebService::kBodyLimit);
        http::async_read(m_socket, m_buffer, *m_parser,
                         [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                             self->onRead(error);
                         });
    }

    // Replies the client has yet to take, answered or not.
    int waiting() const { return m_pending + static_cast<int>(m_writes.size()); }

    void onRead(boost::system::error_code error) {
        if (m_closed) return;
        if (error) {
            close();
            return;
        }
        armIdle();
        auto request = m_parser->release();
        m_loop.handleRequest(shared_from_this(), request);
        if (m_closed) return;
        // A client that sends and never reads would queue replies without
        // bound: read its next request only once it has taken some.
        if (waiting() >= WebService::kMaxWaitingReplies)
            m_readPaused = true;
        else
            read();
    }

    void writeHead() {
        asio::async_write(m_socket, asio::buffer(m_writes.front()),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                              if (self->m_closed) return;
                              if (error) {
                                  self->close();
                                  return;
                              }
                              self->m_writes.pop_front();
                              self->armIdle();
                              if (!self->m_writes.empty()) self->writeHead();
                              self->resumeReading();
                          });
    }

    void armIdle() {
        m_idle.expires_after(std::chrono::seconds(WebService::kIdleSeconds));
        m_idle.async_wait([weak = weak_from_this()](boost::system::error_code error) {
            if (error) return;  // re-armed or cancelled
            auto self = weak.lock();
            if (!self || self->m_closed) return;
            // A request still waiting for its handler's answer keeps the
            // connection; replies its client has not taken for this long do not.
            if (self->m_pending > 0)
                self->armIdle();
            else
                self->close();
        });
    }

    WebServiceLoop& m_loop;
    tcp::socket m_socket;
    asio::steady_timer m_idle;
    boost::beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::deque<std::string> m_writes;
    bool m_closed = false;
    bool m_readPaused = false;
};

void WebServiceLoop::run(const std::string& port) {
    m_threadId = std::this_thread::get_id();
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
        while (!m_stop) {
            m_io.run_for(std::chrono::milliseconds(WebService::kPollMilliseconds));
            if (m_io.stopped() && !m_stop) m_io.restart();
        }
        m_service.m_boundPort = 0;
    } else if (!m_stop) {
        xinfo2(kTag, "WebService::Start  bind port failed");
    }

    // Close everything and let the aborted operations finish, so that no
    // connection outlives the thread.
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    m_acceptRetry.cancel();
    for (auto& weak : std::vector<std::weak_ptr<WebSession>>(m_sessions))
        if (auto session = weak.lock()) session->close();
    m_pending.clear();
    m_io.restart();
    m_io.poll();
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
        // Resumed by forget(); meanwhile new clients wait in the backlog.
        m_acceptPaused = true;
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
        auto session = std::make_shared<WebSession>(*this, std::move(socket));
        m_sessions.push_back(session);
        session->start();
        accept();
    });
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

void WebServiceLoop::handleRequest(const std::shared_ptr<WebSession>& session,
                                   http::request<http::string_body>& request) {
    const std::string target(request.target());
    const auto mark = target.find('?');
    const std::string path = target.substr(0, mark);
    const std::string query = mark == std::string::npos ? std::string() : target.substr(mark + 1);

    WebService::Handler handler = m_service.findHandler(path);
    if (!handler) return;
    m_pending.emplace(path, session);
    ++session->m_pending;
    handler(query, request.body());
}

void WebServiceLoop::reply(const std::string& uri, const std::string& text) {
    auto entry = m_pending.find(uri);
    if (entry == m_pending.end()) return;
    auto session = entry->second.lock();
    m_pending.erase(entry);
    if (!session) return;
    --session->m_pending;
    session->write(chunkedReply(text));
    session->resumeReading();
}

void WebServiceLoop::forget(const WebSession* session) {
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        auto held = it->second.lock();
        if (!held || held.get() == session)
            it = m_pending.erase(it);
        else
            ++it;
    }
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        auto held = it->lock();
        if (!held || held.get() == session)
            it = m_sessions.erase(it);
        else
            ++it;
    }
    if (m_acceptPaused && static_cast<int>(m_sessions.size()) < m_sessionLimit) {
        m_acceptPaused = false;
        accept();
    }
}

WebService& WebService::Instance() {
    static WebService instance;
    return instance;
}

WebService::~WebService() { Stop(); }

void WebService::Start(const std::string& port) {
    endThread();
    std::lock_guard<std::mutex> lock(m_threadLock);
    m_stop = false;
    m_port = port;
    auto loop = std::make_shared<WebServiceLoop>(*this);
    m_loop = loop;
    try {
        m_thread = std::thread([loop, port] { loop->run(port); });
    } catch (const std::system_error& error) {
        m_loop.reset();
        throw std::system_error(error.code(), "thread constructor failed");
    }
}

// Waits for the service thread too, so that no handler runs once Stop has
// returned (the daemon's handlers use an object that is going away).
void WebService::Stop() {
    m_stop = true;
    endThread();
}

// Stops the loop of an earlier Start and waits for its thread, unless that is
// the calling thread (a handler that restarts the service).
void WebService::endThread() {
    std::thread previous;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        if (m_loop) m_loop->stop();
        m_loop.reset();
        previous = std::move(m_thread);
    }
    if (!previous.joinable()) return;
    if (previous.get_id() == std::this_thread::get_id())
        previous.detach();
    else
        previous.join();
}

bool WebService::RegisterHandler(std::string uri, Handler handler) {
    std::lock_guard<std::mutex> lock(m_handlerLock);
    return m_handlers.emplace(std::move(uri), std::move(handler)).second;
}

void WebService::UnRegisterHandler(std::string uri) {
    std::lock_guard<std::mutex> lock(m_handlerLock);
    m_handlers.erase(uri);
}

WebService::Handler WebService::findHandler(const std::string& uri) {
    std::lock_guard<std::mutex> lock(m_handlerLock);
    auto found = m_handlers.find(uri);
    return found == m_handlers.end() ? Handler() : found->second;
}

void WebService::SendReplyTrunkedMode(std::string uri, std::string text) {
    std::shared_ptr<WebServiceLoop> loop;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        loop = m_loop;
    }
    if (!loop) return;
    if (loop->onServiceThread()) {
        loop->reply(uri, text);
        return;
    }
    asio::post(loop->m_io, [loop, uri = std::move(uri), text = std::move(text)] { loop->reply(uri, text); });
}

}  // namespace yb
