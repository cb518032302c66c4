#pragma once

// The daemon's local web service: HTTP on 127.0.0.1 only, one service thread
// that accepts, parses, calls handlers and writes replies. A request whose
// path (without its query) exactly matches a registered handler is recorded as
// pending and handed to the handler, which answers it through
// SendReplyTrunkedMode. Requests for any other path get no reply at all.
//
// A handler may be unable to take a request yet (the daemon's, while the
// agent's channel has no room for its forward). The request then waits
// unanswered and its connection is not read, so its client waits; once
// RetryHeldRequests is called the waiting requests are offered again, one
// connection after the other in the order they came to wait, so that a flood
// on some connections delays only them.
//
// Any local process and any web page can reach it, so what a client can take
// is bounded: at most SetSessionLimit connections at once, never so many that
// fewer than kDescriptorReserve descriptors stay free for the rest of the
// daemon. A client that comes while that many are open takes the place of the
// connection that has gone longest without completing a request, preferring
// one that waits for nothing from the service, so that connections holding
// unfinished requests lock nobody out; while every one of them is in use
// (within its grace below), the newcomer waits in the kernel's backlog. A
// connection whose client does not take its replies is no longer read once
// kMaxWaitingReplies wait, and is closed when they have not moved for
// kIdleSeconds; one idle that long with nothing pending is closed too.
//
// The connections' sockets are watched in an epoll set of the service's own
// (SocketReadiness.h), so that a request costs one receive and one send.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace yb {

class WebServiceLoop;

class WebService {
public:
    // Called on the service thread with the raw (undecoded) query string, empty
    // when there is none, and the request body. True when it took the request
    // (answered at once or later through SendReplyTrunkedMode); false, without
    // answering, when it cannot take it yet: the request is held and offered
    // to it again after RetryHeldRequests.
    using Handler = std::function<bool(const std::string& query, const std::string& body)>;

    static constexpr int kBindAttempts = 3;
    static constexpr int kIdleSeconds = 60;
    // Requests larger than these are dropped together with their connection.
    static constexpr unsigned kHeaderLimit = 8 * 1024;
    static constexpr unsigned kBodyLimit = 64 * 1024;
    static constexpr int kDefaultSessionLimit = 32;
    static constexpr int kDescriptorReserve = 64;
    static constexpr int kMaxWaitingReplies = 4;
    // At the session limit a session keeps its place while it completed a
    // request within kActiveGrace, or, before its first request, for
    // kFirstRequestGrace after it was accepted.
    static constexpr std::chrono::milliseconds kActiveGrace{1000};
    static constexpr std::chrono::milliseconds kFirstRequestGrace{100};

    static WebService& Instance();

    // Starts the service thread on `port` and returns before the port is bound.
    // A service thread still running from an earlier Start is ended first. A
    // thread that cannot be started throws std::system_error "thread constructor failed".
    void Start(const std::string& port);
    // Ends the service thread and its connections, and waits for it unless
    // called from a handler on that thread.
    void Stop();

    // Most connections served at once, from the next Start on (at least 1).
    void SetSessionLimit(int limit) { m_sessionLimit = limit < 1 ? 1 : limit; }

    // False when `uri` already has a handler, which then stays.
    bool RegisterHandler(std::string uri, Handler handler);
    void UnRegisterHandler(std::string uri);

    // Answers the oldest pending request on `uri` with `text` as one chunk of
    // a chunked 200 reply. Without a pending request the text is dropped.
    // Meant for handlers; from another thread the reply is passed to the
    // service thread.
    void SendReplyTrunkedMode(const std::string& uri, const std::string& text);

    // Offers the held requests to their handlers again (any thread; the
    // offers run on the service thread), until a handler refuses one.
    void RetryHeldRequests();
    // Requests held for their handlers now.
    int HeldRequests() const { return m_heldCount.load(); }

    // The port the service thread is bound to; 0 while it is not.
    unsigned short BoundPort() const { return m_boundPort.load(); }

    ~WebService();

private:
    WebService() = default;
    WebService(const WebService&) = delete;
    WebService& operator=(const WebService&) = delete;

    friend class WebServiceLoop;
    void endThread();

    std::atomic<bool> m_stop{false};
    std::string m_port;
    std::atomic<unsigned short> m_boundPort{0};
    std::atomic<int> m_sessionLimit{kDefaultSessionLimit};
    std::atomic<int> m_heldCount{0};

    std::mutex m_handlerLock;
    // Shared with the service thread's copy of the table, which it takes anew
    // when the version has moved.
    std::map<std::string, std::shared_ptr<const Handler>, std::less<>> m_handlers;
    std::atomic<unsigned> m_handlersVersion{1};

    std::mutex m_threadLock;  // guards m_thread and m_loop
    std::thread m_thread;
    std::shared_ptr<WebServiceLoop> m_loop;
};

}  // namespace yb
