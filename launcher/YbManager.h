#pragma once

// The launcher's one manager. It owns the channel "daemon-and-premeeting" to
// the agent, frames every text a page sends (route "$" text) and sends it,
// queues the texts that could not go out and sends them again, oldest first,
// when the channel connects, hands incoming frames to the premeeting router,
// runs the network monitor, opens the first window and tells the agent when
// the launcher closes.
//
// Threads: the main thread, libBrindle's calling thread and the channel's own
// thread send; the monitor's queue runs OnNetWorkChanged. m_lock guards the
// channel and the queue and is held only for short steps: never across the
// drain wait, and never while a channel object is destroyed. A channel found
// unconnected is replaced by the channel keeper, a thread of the manager's own:
// it destroys the old object before it makes the new one, so a channel is never
// destroyed from inside its own callback, nor by a thread that holds m_lock
// while that callback waits for it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/BrindleServices.h"
#include "launcher/ConnectionState.h"
#include "launcher/IpcChannel.h"
#include "launcher/NetworkMonitor.h"
#include "launcher/PremeetingRouter.h"
#include "tessel/Tessel.h"

namespace ybclient {

class YbManager : public Callback {
public:
    struct WaitSendMsg {
        std::string msg;  // the page's text, without route
        bool toDaemon;
    };

    static YbManager _instance;

    YbManager();
    YbManager(BrindleServices* brindle, IpcChannelFactory channels, ReachabilityNotifierFactory notifiers);
    ~YbManager();

    YbManager(const YbManager&) = delete;
    YbManager& operator=(const YbManager&) = delete;

    // Where the manager's services come from; set before Initialize.
    void SetServices(BrindleServices* brindle, IpcChannelFactory channels,
                     ReachabilityNotifierFactory notifiers);
    void SetProbeHost(const std::string& host) { m_monitor.setProbeHost(host); }

    void Initialize();
    void LoadDefaultHtml();
    // True when the text was sent or queued. False when it waited and could
    // not be sent, or when the channel refused it while connected (a text
    // over the channel's maximum): such a text is dropped with a log line,
    // and the texts after it go on.
    bool SendIpcMessage(const std::string& msg, bool toDaemon, bool waitIpcSend);
    // Asks the channel keeper for a new channel object (see the class comment).
    void Reconnect();
    void OnNetWorkChanged(ConnectionState current, ConnectionState previous);
    // The page event "NetworkChanged" with the state, as a script.
    static std::wstring NetworkChangedScript(ConnectionState state);
    // "front.app.close" to the agent, then the monitor stopped and the channel
    // closed while the log and the libraries still stand.
    void UnInitialize();
    void setPremeetingIPC();

    bool OnMessageReceived(const Tessel* channel, const void* data, int length, unsigned type) override;
    void OnChannelConnected(const Tessel* channel, int peerPid) override;
    void OnChannelDisconnected(const Tessel* channel) override;

    // A channel is replaced only once it has had this long to connect, so that
    // a stream of sends cannot keep tearing down a channel that is connecting.
    void SetChannelMinAge(std::chrono::milliseconds age) { m_minAge = age; }

    // For tests: waits until no channel replacement is pending or running.
    void WaitForChannelKeeper();
    size_t UnsentCount();
    bool Exhibition() const { return m_exhibition; }
    PremeetingRouter& Router() { return m_router; }
    NetworkMonitor& Monitor() { return m_monitor; }

private:
    // What became of one text.
    enum class Outcome {
        Sent,
        Refused,      // the channel refused it while connected: dropped
        Unconnected,  // not sent, for want of a connected channel
        Behind,       // not sent: it goes behind the queued texts
    };
    bool connectedLocked() const;
    // Under m_lock: rebuilds an unconnected channel, frames the text and sends
    // it, with the log lines of a send. A text without wait that must go
    // behind the queue is not sent (Behind); a waited one then counts as
    // Unconnected.
    Outcome sendLocked(const std::string& msg, bool toDaemon, bool waitIpcSend, bool behindQueue);
    // Sends what m_unsent holds, oldest first, until it is empty or a text
    // finds no channel; the caller has set m_resending, and this clears it.
    // What fails for want of a channel goes back to the front of the queue;
    // what the channel refuses is dropped.
    void resendUnsent();
    void requestReconnectLocked();
    void retireLocked(std::shared_ptr<IIpcChannel> channel);
    void keeperLoop();
    void stopKeeper();
    // Takes the channel and the retired ones out under the lock and frees them
    // outside it: a closing channel flushes for a bounded time, and its
    // callbacks take the lock.
    void releaseChannels();

    NetworkMonitor m_monitor;
    bool m_exhibition = false;
    PremeetingRouter m_router;
    std::shared_ptr<IIpcChannel> m_channel;
    std::vector<WaitSendMsg> m_unsent;
    // Queued texts are going out: a text queues behind them, or (with wait)
    // waits for them, so that none overtakes an older one.
    bool m_resending = false;
    std::condition_variable m_resendDone;
    std::mutex m_lock;

    BrindleServices* m_brindle = nullptr;
    IpcChannelFactory m_channels;

    // The channel keeper; its state is guarded by m_lock.
    std::thread m_keeper;
    std::condition_variable m_keeperWake;
    std::condition_variable m_keeperIdle;
    std::vector<std::shared_ptr<IIpcChannel>> m_retired;  // released by the keeper only
    std::chrono::steady_clock::time_point m_channelMade;
    std::chrono::milliseconds m_minAge{500};
    bool m_reconnectPending = false;
    bool m_keeperBusy = false;
    // Closing (UnInitialize, or the destructor): no channel is made or put in
    // place any more, and the keeper ends.
    bool m_closed = false;
};

// The dispatch callable libBrindle calls for every IPC text of a page: the
// process-wide manager's SendIpcMessage, its result dropped.
void SendIPCMessage(const std::string& msg, bool toDaemon, bool waitIpcSend);

}  // namespace ybclient
