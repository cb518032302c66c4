#include "daemon/web_service/SocketReadiness.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace yb {

namespace {

// Events taken from the set at a time; more wait for the next epoll_wait.
constexpr int kBatch = 128;

int makeEpoll() {
    const int fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::system_category(), "epoll_create1");
    return fd;
}

}  // namespace

SocketReadiness::SocketReadiness(boost::asio::io_context& io)
    : m_epoll(makeEpoll()), m_descriptor(io, m_epoll), m_events(kBatch) {}

// The stream descriptor closes the set.
SocketReadiness::~SocketReadiness() = default;

bool SocketReadiness::add(int fd, Watcher* watcher) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.ptr = watcher;
    return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

void SocketReadiness::remove(int fd, Watcher* watcher) {
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    if (m_dispatching) m_removed.push_back(watcher);
}

void SocketReadiness::start() {
    m_descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                            [this](const boost::system::error_code& error) {
                                if (!error) onReady();
                            });
}

void SocketReadiness::stop() {
    boost::system::error_code ignored;
    m_descriptor.cancel(ignored);
}

void SocketReadiness::onReady() {
    // The set's own readiness is edge-triggered too: take every event before
    // waiting again.
    for (;;) {
        const int count = ::epoll_wait(m_epoll, m_events.data(), kBatch, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        m_dispatching = true;
        for (int i = 0; i < count; ++i) {
            auto* watcher = static_cast<Watcher*>(m_events[i].data.ptr);
            if (!m_removed.empty() &&
                std::find(m_removed.begin(), m_removed.end(), watcher) != m_removed.end())
                continue;
            watcher->onReadiness(m_events[i].events);
        }
        m_dispatching = false;
        m_removed.clear();
        if (count < kBatch) break;
    }
    start();
}

}  // namespace yb
