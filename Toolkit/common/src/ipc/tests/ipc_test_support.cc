/*
 * Gives the channel tests a thread-safe record of callbacks, plain socket peers to talk to a
 * channel, and a way to bring a server's connection to the point where its queue grows. Each
 * callback passes through one locked append that wakes waiters, so a test thread can wait for a
 * count of events and then inspect copies. The raw helpers put a time bound on accepting and
 * reading, and turn failed socket calls into non-fatal test failures. Filling the server's socket
 * works from inside the process: it finds the accepted descriptor and compares what the kernel
 * holds with the send buffer's limit.
 */
#include "ipc/tests/ipc_test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "testing/socket_peers.h"
#include "testing/test_root.h"

namespace ipctest {

void RecordingCallback::record(Event event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stamped under the lock, so times never run backwards along the list; whatever the caller
        // put in `at` is overwritten.
        event.at = Clock::now();
        m_events.push_back(std::move(event));
    }
    m_changed.notify_all();
}

void RecordingCallback::onMessageReceived(const TesselBase* channel, const char* data, int len) {
    std::string bytes(data, static_cast<std::size_t>(len));
    record({Event::Message, bytes, {}, channel});
    // Runs with the mutex released, so the hook may call count() or events(). A waiter can wake
    // before the hook has finished. The hook is read without the lock, so set it before the
    // channel can deliver.
    if (onMessage) onMessage(channel, bytes);
}

void RecordingCallback::onChannelConnected(const TesselBase* channel) {
    record({Event::Connected, {}, {}, channel});
}

void RecordingCallback::onChannelDisconnected(const TesselBase* channel) {
    record({Event::Disconnected, {}, {}, channel});
}

void RecordingCallback::onBulkRoom(const TesselBase* channel) { record({Event::BulkRoom, {}, {}, channel}); }

std::size_t RecordingCallback::count(Event::Kind kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t n = 0;
    for (const Event& event : m_events) n += event.kind == kind;
    return n;
}

bool RecordingCallback::waitFor(Event::Kind kind, std::size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts from the start of the recording, not from the call: after one Connected, waiting for
    // 2 needs just one more. Events already recorded satisfy it at once. The tally is repeated
    // here because count() would lock the same non-recursive mutex.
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
    // Iterates over a copy, so moving elements out leaves the recording intact.
    for (Event& event : events()) {
        if (event.kind == Event::Message) result.push_back(std::move(event));
    }
    return result;
}

std::string socketPath(const std::string& name) { return vorn::testing::root() + "/" + name; }

std::string pathOfLength(std::size_t length) {
    std::string path = vorn::testing::root() + "/";
    // `length` must be at least the root's length plus the slash, since the subtraction is
    // unsigned. With a prefix of 21 bytes and a length of 100, 79 letters are added.
    path.append(length - path.size(), 'p');
    return path;
}

std::string text(const std::string& block) { return block.substr(0, block.find('\0')); }

std::string block(const std::string& message) {
    std::string bytes = message;
    // Pads with zeros, but would also cut a message longer than a block.
    bytes.resize(kIpcBlockSize, '\0');
    return bytes;
}

int rawListen(const std::string& path) {
    int fd = vorn::testing::unixListen(path);
    // The failure does not leave the test: the caller carries on with -1.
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

std::string rawDrainSent(int fd, const std::function<int()>& queued) {
    const auto end = Clock::now() + kBound;
    std::string bytes;
    for (;;) {
        // Once nothing is queued every block is in the kernel: one more pass
        // that reads until the socket is empty takes the rest.
        const bool handedOn = queued() == 0;
        bytes += vorn::testing::drain(fd, std::chrono::milliseconds(0));
        if (handedOn) return bytes;
        if (Clock::now() > end) {
            ADD_FAILURE() << "the server still had " << queued() << " blocks queued after " << kBound.count()
                          << " s";
            return bytes;
        }
        // Wakes early when data arrives; otherwise the queue is looked at again after 10 ms.
        pollfd waiting{fd, POLLIN, 0};
        ::poll(&waiting, 1, 10);
    }
}

namespace {

// The server's end of its connection on `path`: the accepted socket carries
// the listening socket's address (the fresh name beside `path` under which it
// was bound: `path`, "." and a suffix), the peer's end has none.
int serverSocketOf(const std::string& path) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    int found = -1;
    while (dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        struct stat info {};
        // Also skips "." and "..", which atoi turns into 0.
        if (fd <= 2 || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        sockaddr_un address{};
        socklen_t size = sizeof address;
        int listening = 0;
        socklen_t flagSize = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
            address.sun_family == AF_UNIX && size > offsetof(sockaddr_un, sun_path) &&
            std::string(address.sun_path).rfind(path + ".", 0) == 0 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) == 0 && !listening)
            found = fd;
    }
    ::closedir(fds);
    return found;
}

// A write on `fd` fails with EAGAIN once what the kernel holds of it reaches its send buffer.
bool sendBufferFull(int fd) {
    int held = 0, limit = 0;
    socklen_t size = sizeof limit;
    return ::ioctl(fd, SIOCOUTQ, &held) == 0 && ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &limit, &size) == 0 &&
           held >= limit;
}

}  // namespace

int fillServerSocket(const std::string& path, const std::function<void(int)>& sendOne,
                     const std::function<int()>& queued) {
    // Wait for the server's Connected event before calling, or there may be no accepted socket to
    // find.
    const int fd = serverSocketOf(path);
    if (fd < 0) {
        ADD_FAILURE() << "no accepted connection on " << path << " in this process";
        return 0;
    }
    const auto end = Clock::now() + kBound;
    int sent = 0;
    while (!sendBufferFull(fd)) {
        sendOne(sent++);
        // Ends when the block is handed on or the buffer fills, so the last block counted may
        // still be queued. If the third block fills the buffer, the result is 3.
        while (queued() > 0 && !sendBufferFull(fd)) {
            if (Clock::now() > end) {
                ADD_FAILURE() << "the server did not hand on block " << sent - 1 << " within "
                              << kBound.count() << " s";
                return sent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return sent;
}

bool rawSeesEnd(int fd) { return vorn::testing::seesEnd(fd, kBound); }

}  // namespace ipctest
