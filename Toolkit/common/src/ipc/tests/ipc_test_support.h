#pragma once

// Helpers for the channel tests: a callback that records what it sees, and
// the shared raw peers (testing/socket_peers.h) as checks that fail the test
// when a socket call fails.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/Tessel.h"
#include "testing/log_capture.h"

namespace ipctest {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kBound{10};  // generous bound for any awaited event

struct Event {
    enum Kind { Connected, Message, Disconnected, BulkRoom } kind;
    std::string data;  // Message: the `len` bytes
    Clock::time_point at;
    const TesselBase* channel;
};

class RecordingCallback : public IPCCallback {
public:
    void onMessageReceived(const TesselBase* channel, const char* data, int len) override;
    void onChannelConnected(const TesselBase* channel) override;
    void onChannelDisconnected(const TesselBase* channel) override;
    void onBulkRoom(const TesselBase* channel) override;

    // Waits until `count` events of `kind` were seen; false after kBound.
    bool waitFor(Event::Kind kind, std::size_t count);
    std::size_t count(Event::Kind kind);
    std::vector<Event> events();
    std::vector<Event> messages();

    // Runs inside onMessageReceived, after recording.
    std::function<void(const TesselBase*, const std::string&)> onMessage;

private:
    void record(Event event);
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// A short socket path under the test root.
std::string socketPath(const std::string& name = "s");
// A path under the test root of exactly `length` bytes.
std::string pathOfLength(std::size_t length);

// The message of a block: its bytes up to the first zero.
std::string text(const std::string& block);
// A block as the protocol puts it on the wire.
std::string block(const std::string& message);

// Raw POSIX peers. Each returns a file descriptor, or -1 with a test failure.
int rawListen(const std::string& path);
int rawAccept(int listener);  // waits up to kBound
int rawConnect(const std::string& path);
void rawWrite(int fd, const std::string& bytes);
// Reads exactly `n` bytes within kBound; fewer when the peer ends or time runs out.
std::string rawRead(int fd, std::size_t n);
// Everything that arrives until nothing has come for `quiet`.
std::string rawDrain(int fd, std::chrono::milliseconds quiet);
// Everything the server sends on `fd` until it has nothing left queued (its
// queuedBlocks() is 0 and the socket is empty); fails the test after kBound.
std::string rawDrainSent(int fd, const std::function<int()>& queued);
// Sends blocks with `sendOne(0)`, `sendOne(1)`... one at a time, each once the
// one before is handed on, until the kernel's buffer of the connection that
// the server in this process accepted on `path` is full: from then on, while
// the peer reads nothing, the server's queue only grows. Returns the count
// sent (tens of blocks); fails the test after kBound.
int fillServerSocket(const std::string& path, const std::function<void(int)>& sendOne,
                     const std::function<int()>& queued);
// True when the peer has closed its end (read returns 0) within kBound.
bool rawSeesEnd(int fd);

// Collects the toolkit log lines written while it exists.
using vorn::testing::LogCapture;

}  // namespace ipctest
