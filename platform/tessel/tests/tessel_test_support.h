#pragma once

// What the channel tests share: a Callback that records, the peer tool run as
// a second process (testing/tessel_peer.h), and a capture of this process's
// standard error.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tessel/Tessel.h"
#include "testing/tessel_peer.h"

namespace tessel_test {

// Any awaited event. Generous: under a fully loaded machine (ASan, tens of
// tests at once) the 16 MiB round took over 20 s once; alone it takes 1 s.
constexpr std::chrono::seconds kBound{60};

struct Message {
    unsigned type;
    std::string bytes;
};

// Records every event; tests wait for what they expect.
class Recorder : public Callback {
public:
    virtual ~Recorder() = default;
    bool OnMessageReceived(const Tessel* channel, const void* data, int length, unsigned type) override;
    void OnChannelConnected(const Tessel* channel, int peerPid) override;
    void OnChannelDisconnected(const Tessel* channel) override;

    // Waits until `done` holds for what was recorded; false after kBound.
    bool waitUntil(const std::function<bool(const Recorder&)>& done);
    bool waitForMessages(size_t count);
    bool waitForConnects(int count);
    bool waitForDisconnects(int count);

    // Read while holding no lock: only inside waitUntil or after the events.
    std::vector<Message> messages;
    std::vector<int> peerPids;
    int disconnects = 0;
    bool onCallerThread = false;  // a callback came on the thread that made the recorder

    // Runs inside OnMessageReceived, before recording, when set.
    std::function<void(const Tessel*, const Message&)> onMessage;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::thread::id m_maker = std::this_thread::get_id();
};

// The peer tool of this build as the other process.
class PeerTool : public vorn::testing::TesselPeer {
public:
    PeerTool(const std::string& channel, const std::string& peerId)
        : TesselPeer(VORN_TESSEL_PEER_PATH, channel, peerId) {}
};

// Captures this process's standard error into a file while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    std::string text() const;
    bool waitFor(const std::string& needle) const;

private:
    std::string m_path;
    int m_saved = -1;
};

// Folder of the channel sockets of the current test.
std::string channelFolder();

}  // namespace tessel_test
