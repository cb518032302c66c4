#pragma once

// One run of the web service's thread: its event loop, listening socket,
// live connections, the requests waiting for a reply and those held for
// their handler. Everything but stop() is used on the service thread only.
// Internal to the web service.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "daemon/web_service/SocketReadiness.h"
#include "daemon/web_service/WebService.h"

namespace yb {

class WebSession;

// A request as its handler sees it; kept while the handler cannot take it.
struct WebRequest {
    std::string path, query, body;
};

class WebServiceLoop : public std::enable_shared_from_this<WebServiceLoop> {
public:
    // Live sessions, the one that has gone longest without completing a request first.
    using Sessions = std::list<std::shared_ptr<WebSession>>;

    explicit WebServiceLoop(WebService& service);
    ~WebServiceLoop();

    void run(const std::string& port);
    // Any thread.
    void stop() {
        m_stop = true;
        m_io.stop();
    }
    // The loop that runs on the calling thread, if any.
    static WebServiceLoop* current() { return t_current; }
    WebService& service() { return m_service; }

    // From the sessions: a request was completed (it moves the session to
    // the end of the line), a whole request to hand on, and a session that ended.
    void completed(WebSession& session);
    void handleRequest(const std::shared_ptr<WebSession>& session, const std::string& target,
                       std::string& body);
    void forget(WebSession& session);

    void reply(const std::string& uri, const std::string& text);
    void retryHeld();

    // Run by the service thread alone; other threads only post to it.
    boost::asio::io_context m_io{1};
    SocketReadiness m_readiness{m_io};

private:
    bool bind(const std::string& port);
    void accept();
    void waitForNewcomer();
    void onNewcomer();
    bool makeRoom(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point& next);
    bool sleepUnlessStopped(std::chrono::milliseconds span);
    // Hands `request` to its path's handler; false when the handler could not take it.
    bool offer(const std::shared_ptr<WebSession>& session, const WebRequest& request);
    void hold(const std::shared_ptr<WebSession>& session, WebRequest request);
    void heldChanged() { m_service.m_heldCount = static_cast<int>(m_held.size()); }

    // The handler table as of m_handlersSeen, so that a request takes no lock
    // to find its handler.
    const WebService::Handler* findHandler(const std::string& path);

    static thread_local WebServiceLoop* t_current;
    WebService& m_service;
    unsigned m_handlersSeen = 0;
    std::map<std::string, std::shared_ptr<const WebService::Handler>, std::less<>> m_handlers;
    std::atomic<bool> m_stop{false};
    boost::asio::ip::tcp::acceptor m_acceptor{m_io};
    boost::asio::steady_timer m_acceptRetry{m_io};
    int m_sessionLimit = WebService::kDefaultSessionLimit;
    // Per path, the sessions of the requests that wait for a reply, oldest first.
    std::map<std::string, std::deque<WebSession*>, std::less<>> m_pending;
    Sessions m_sessions;
    std::deque<WebSession*> m_held;    // sessions holding a request, in their turn
    std::string m_replyText, m_reply;  // the last reply made, kept for the next
};

}  // namespace yb
