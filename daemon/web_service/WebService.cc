#include "daemon/web_service/WebService.h"

#include <boost/asio/post.hpp>
#include <system_error>

#include "daemon/web_service/WebServiceLoop.h"

namespace yb {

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
    if (!m_handlers.emplace(std::move(uri), std::make_shared<const Handler>(std::move(handler))).second)
        return false;
    ++m_handlersVersion;
    return true;
}

void WebService::UnRegisterHandler(std::string uri) {
    std::lock_guard<std::mutex> lock(m_handlerLock);
    if (m_handlers.erase(uri) > 0) ++m_handlersVersion;
}

void WebService::RetryHeldRequests() {
    std::shared_ptr<WebServiceLoop> loop;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        loop = m_loop;
    }
    // Always posted: from inside a handler the retry must not run within the offer.
    if (loop) boost::asio::post(loop->m_io, [loop] { loop->retryHeld(); });
}

void WebService::SendReplyTrunkedMode(const std::string& uri, const std::string& text) {
    // A handler's answer, on the service thread: straight to its loop.
    if (WebServiceLoop* current = WebServiceLoop::current(); current && &current->service() == this) {
        current->reply(uri, text);
        return;
    }
    std::shared_ptr<WebServiceLoop> loop;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        loop = m_loop;
    }
    if (!loop) return;
    boost::asio::post(loop->m_io, [loop, uri, text] { loop->reply(uri, text); });
}

}  // namespace yb
