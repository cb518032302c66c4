#include "ipc/tests/ipc_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "testing/socket_peers.h"
#include "testing/test_root.h"

namespace ipctest {

void RecordingCallback::record(Event event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        event.at = Clock::now();
        m_events.push_back(std::move(event));
    }
    m_changed.notify_all();
}

void RecordingCallback::onMessageReceived(const TesselBase* channel, const char* data, int len) {
    std::string bytes(data, static_cast<std::size_t>(len));
    record({Event::Message, bytes, {}, channel});
    if (onMessage) onMessage(channel, bytes);
}

void RecordingCallback::onChannelConnected(const TesselBase* channel) {
    record({Event::Connected, {}, {}, channel});
}

void RecordingCallback::onChannelDisconnected(const TesselBase* channel) {
    record({Event::Disconnected, {}, {}, channel});
}

std::size_t RecordingCallback::count(Event::Kind kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t n = 0;
    for (const Event& event : m_events) n += event.kind == kind;
    return n;
}

bool RecordingCallback::waitFor(Event::Kind kind, std::size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, kBound, [&] {
        std::size_t n = 0;
        for (const Event& event : m_events) n += event.kind == kind;
        return n >= count;
    });
}

std::vector<Event> RecordingCallback::events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

std::vector<Event> RecordingCallback::messages() {
    std::vector<Event> result;
    for (Event& event : events()) {
        if (event.kind == Event::Message) result.push_back(std::move(event));
    }
    return result;
}

std::string socketPath(const std::string& name) { return vorn::testing::root() + "/" + name; }

std::string pathOfLength(std::size_t length) {
    std::string path = vorn::testing::root() + "/";
    path.append(length - path.size(), 'p');
    return path;
}

std::string text(const std::string& block) { return block.substr(0, block.find('\0')); }

std::string block(const std::string& message) {
    std::string bytes = message;
    bytes.resize(kIpcBlockSize, '\0');
    return bytes;
}

int rawListen(const std::string& path) {
    int fd = vorn::testing::unixListen(path);
    if (fd < 0) ADD_FAILURE() << "raw listen on " << path << ": " << std::strerror(errno);
    return fd;
}

int rawAccept(int listener) {
    int fd = vorn::testing::acceptWithin(listener, kBound);
    if (fd < 0) ADD_FAILURE() << "no connection to accept";
    return fd;
}

int rawConnect(const std::string& path) {
    int fd = vorn::testing::unixConnect(path);
    if (fd < 0) ADD_FAILURE() << "raw connect to " << path << ": " << std::strerror(errno);
    return fd;
}

void rawWrite(int fd, const std::string& bytes) {
    if (!vorn::testing::writeAll(fd, bytes)) ADD_FAILURE() << "raw write: " << std::strerror(errno);
}

std::string rawRead(int fd, std::size_t n) { return vorn::testing::readBytes(fd, n, kBound); }

std::string rawDrain(int fd, std::chrono::milliseconds quiet) { return vorn::testing::drain(fd, quiet); }

bool rawSeesEnd(int fd) { return vorn::testing::seesEnd(fd, kBound); }

}  // namespace ipctest
