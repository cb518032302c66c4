#pragma once

// The readiness of the web service's connections, gathered in an epoll set
// of its own. Each socket is registered once, edge-triggered, for reading and
// writing; the event loop waits on the set's descriptor alone and hands each
// batch of events to the sockets' watchers. A request then costs one receive
// and one send: no receive that finds nothing yet, no re-arming per socket.
// Internal to the web service.

#include <sys/epoll.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <vector>

namespace yb {

class SocketReadiness {
public:
    class Watcher {
    public:
        // The epoll events of the watcher's socket (EPOLLIN, EPOLLOUT, EPOLLHUP...).
        virtual void onReadiness(uint32_t events) = 0;

    protected:
        ~Watcher() = default;
    };

    // Throws std::system_error when no epoll set can be made.
    explicit SocketReadiness(boost::asio::io_context& io);
    ~SocketReadiness();
    SocketReadiness(const SocketReadiness&) = delete;
    SocketReadiness& operator=(const SocketReadiness&) = delete;

    // Watches `fd` until remove(); false when epoll refuses it. A socket that
    // is readable already is reported at once.
    bool add(int fd, Watcher* watcher);
    // Before `fd` is closed. A watcher removed while a batch is handed out
    // gets none of the batch's remaining events.
    void remove(int fd, Watcher* watcher);
    // Waits for the next batch, on the event loop.
    void start();
    void stop();

private:
    void onReady();

    int m_epoll;
    boost::asio::posix::stream_descriptor m_descriptor;
    std::vector<epoll_event> m_events;
    std::vector<Watcher*> m_removed;  // during the batch being handed out
    bool m_dispatching = false;
};

}  // namespace yb
