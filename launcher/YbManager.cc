#include "launcher/YbManager.h"

#include <climits>

#include "launcher/CommandText.h"
#include "xlogger/xlogger.h"

// The design gives the launcher's manager and VornMini's one name,
// ybclient::YbManager, so no program may hold both. Every program that links
// this library takes this file in by the first symbol (CMakeLists.txt), and
// VornMini's manager defines the second too: a program that links both
// libraries fails to link.
extern "C" const char vorn_YbManager_VornRoute = 0;
extern "C" const char vorn_one_YbManager_per_program = 0;

namespace ybclient {
namespace {

const char kTag[] = "VornRoute";
const char kExhibitionKey[] = "/configuration/Exhibition";

std::string frameFor(const std::string& msg, bool toDaemon) {
    return std::string(toDaemon ? "premeeting-to-daemon" : "premeeting-to-meeting") + "$" + msg;
}

}  // namespace

YbManager YbManager::_instance;

YbManager::YbManager() = default;

YbManager::YbManager(BrindleServices* brindle, IpcChannelFactory channels,
                     ReachabilityNotifierFactory notifiers) {
    SetServices(brindle, std::move(channels), std::move(notifiers));
}

YbManager::~YbManager() {
    stopKeeper();
    releaseChannels();
}

void YbManager::releaseChannels() {
    std::shared_ptr<IIpcChannel> channel;
    std::vector<std::shared_ptr<IIpcChannel>> retired;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        channel.swap(m_channel);
        retired.swap(m_retired);
    }
    retired.clear();
    channel.reset();
}

void YbManager::SetServices(BrindleServices* brindle, IpcChannelFactory channels,
                            ReachabilityNotifierFactory notifiers) {
    m_brindle = brindle;
    m_channels = std::move(channels);
    m_router.setBrindle(brindle);
    m_monitor.setNotifierFactory(std::move(notifiers));
}

void YbManager::Initialize() {
    if (m_brindle != nullptr && m_brindle->getClientConfigurationValue(kExhibitionKey, "false") == "true") {
        m_exhibition = true;
        m_brindle->setClientConfigurationValue(kExhibitionKey, "false");
        xinfo2(kTag, "xmlConfig.SaveToConfig:false");
    } else {
        m_exhibition = false;
    }

    if (m_channels) {
        std::shared_ptr<IIpcChannel> channel = m_channels(this);
        std::lock_guard<std::mutex> lock(m_lock);
        m_channel = std::move(channel);
        m_channelMade = std::chrono::steady_clock::now();
    }

    m_monitor.stateChanged().connect(
        [this](ConnectionState current, ConnectionState previous) { OnNetWorkChanged(current, previous); });
    // The first report may come before any window exists, and a page that
    // loads later would wait for a change that may never come: each page
    // hears the state once as it loads (the script of a change, without its
    // log line).
    if (m_brindle != nullptr)
        m_brindle->SetPageLoadScript([this] {
            const ConnectionState state = m_monitor.state();
            return state == ConnectionState::Unknown ? std::wstring() : NetworkChangedScript(state);
        });
    m_monitor.WatchForNetworkChange();
}

void YbManager::LoadDefaultHtml() {
    DefaultWindow window;
    window.url = L"index.htm";
    window.title = L"vorn";
    window.width = 580;
    window.height = 380;
    if (m_exhibition) {
        window.width = 520;
        window.height = 420;
        window.name = L"updatePrompt";
        xinfo2(kTag, "Open: page/updatePrompt.htm");
    } else {
        window.optionL = false;
        window.name = L"index";
        xinfo2(kTag, "Open: index.htm");
    }
    if (m_brindle != nullptr) m_brindle->OpenWindow(window);
}

bool YbManager::connectedLocked() const { return m_channel != nullptr && m_channel->isRemoteConnected(); }

YbManager::Outcome YbManager::sendLocked(const std::string& msg, bool toDaemon, bool waitIpcSend,
                                         bool behindQueue) {
    if (!connectedLocked()) {
        requestReconnectLocked();
        xinfo2(kTag, "Reconnect:%0", connectedLocked());
    }
    const std::string frame = frameFor(msg, toDaemon);
    xinfo2(kTag, "SendIpcMessage waitIpcSend:%0,data:%1", waitIpcSend, LogHead(frame));
    if (behindQueue && !waitIpcSend) {
        xinfo2(kTag, "SendIpcMessage queued behind %0 unsent texts", m_unsent.size());
        return Outcome::Behind;
    }
    Outcome outcome = Outcome::Unconnected;
    if (!behindQueue && connectedLocked()) {
        const bool sent = frame.size() <= static_cast<size_t>(INT_MAX) &&
                          m_channel->Send(frame.data(), static_cast<int>(frame.size()), 0);
        xinfo2(kTag, "isRemoteConnected bSended:%0", sent);
        // The channel gives false and reports the peer gone together when the
        // peer closes; refused while it stays connected, the text itself is
        // one the channel never takes (longer than its maximum).
        if (sent)
            outcome = Outcome::Sent;
        else if (connectedLocked())
            outcome = Outcome::Refused;
    }
    xinfo2(kTag, "SendIpcMessage bSended:%0", outcome == Outcome::Sent);
    if (outcome == Outcome::Refused)
        xinfo2(kTag, "SendIpcMessage refused by the channel while connected, dropped: %0 bytes",
               frame.size());
    return outcome;
}

bool YbManager::SendIpcMessage(const std::string& msg, bool toDaemon, bool waitIpcSend) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (waitIpcSend) {
        // A waited text goes out after the queued ones: while the channel is
        // connected they go first (sent from here unless another thread sends
        // them); while it is not, this text fails below and nothing overtakes.
        for (;;) {
            if (m_resending) {
                m_resendDone.wait(lock);
                continue;
            }
            if (m_unsent.empty() || !connectedLocked()) break;
            m_resending = true;
            lock.unlock();
            resendUnsent();
            lock.lock();
        }
    }
    // While older texts wait or are going out, a text goes behind them, so
    // that none overtakes an older one.
    const bool behind = m_resending || !m_unsent.empty();
    switch (sendLocked(msg, toDaemon, waitIpcSend, behind)) {
        case Outcome::Sent:
            break;
        case Outcome::Refused:
            return false;
        case Outcome::Unconnected:
            if (waitIpcSend) return false;
            m_unsent.push_back({msg, toDaemon});
            requestReconnectLocked();
            return true;
        case Outcome::Behind:
            m_unsent.push_back({msg, toDaemon});
            if (!connectedLocked()) {
                requestReconnectLocked();
                return true;
            }
            // Connected: the queue goes now, from here unless it is going already.
            if (m_resending) return true;
            m_resending = true;
            lock.unlock();
            resendUnsent();
            return true;
    }
    if (!waitIpcSend) return true;

    // The drain runs without the lock, so the channel's own thread (which may
    // be waiting for the lock) can go on sending.
    std::shared_ptr<IIpcChannel> sentOn = m_channel;
    lock.unlock();
    if (!sentOn->waitForSendQueueEmpty(3000))
        xinfo2(kTag, "send close premeeting session to VornDaemon failed.");
    lock.lock();
    retireLocked(std::move(sentOn));
    return true;
}

void YbManager::resendUnsent() {
    std::unique_lock<std::mutex> lock(m_lock);
    bool stalled = false;
    while (!stalled && !m_unsent.empty()) {
        std::vector<WaitSendMsg> batch;
        batch.swap(m_unsent);
        for (auto text = batch.begin(); text != batch.end(); ++text) {
            // Each text takes the lock on its own, so the channel's thread and
            // the pages go on meanwhile.
            lock.unlock();
            lock.lock();
            // A refused text is dropped (logged) and the next goes on.
            stalled = sendLocked(text->msg, text->toDaemon, false, false) == Outcome::Unconnected;
            if (stalled) {
                // It and the rest go back before what was queued meanwhile.
                m_unsent.insert(m_unsent.begin(), text, batch.end());
                requestReconnectLocked();
                break;
            }
        }
    }
    m_resending = false;
    m_resendDone.notify_all();
}

void YbManager::Reconnect() {
    std::lock_guard<std::mutex> lock(m_lock);
    requestReconnectLocked();
}

void YbManager::requestReconnectLocked() {
    xinfo2(kTag, "Reconnect");
    if (m_closed || !m_channels) return;
    m_reconnectPending = true;
    if (!m_keeper.joinable()) m_keeper = std::thread([this] { keeperLoop(); });
    m_keeperWake.notify_all();
}

void YbManager::retireLocked(std::shared_ptr<IIpcChannel> channel) {
    if (channel == nullptr) return;
    m_retired.push_back(std::move(channel));
    if (!m_keeper.joinable()) m_keeper = std::thread([this] { keeperLoop(); });
    m_keeperWake.notify_all();
}

void YbManager::keeperLoop() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_keeperWake.wait(lock, [&] { return m_closed || m_reconnectPending || !m_retired.empty(); });
        if (m_closed) break;

        std::vector<std::shared_ptr<IIpcChannel>> retired;
        retired.swap(m_retired);
        if (m_reconnectPending && m_channel != nullptr) {
            const auto due = m_channelMade + m_minAge;
            if (std::chrono::steady_clock::now() < due && retired.empty()) {
                m_keeperWake.wait_until(lock, due, [&] { return m_closed || !m_retired.empty(); });
                continue;
            }
        }
        std::shared_ptr<IIpcChannel> old;
        bool rebuild = false;
        if (m_reconnectPending && std::chrono::steady_clock::now() >= m_channelMade + m_minAge) {
            m_reconnectPending = false;
            // A channel that connected while the request waited is kept.
            if (m_channel == nullptr || !m_channel->isRemoteConnected()) {
                old.swap(m_channel);
                rebuild = true;
            }
        }
        m_keeperBusy = true;
        lock.unlock();

        retired.clear();
        old.reset();  // closes it; its callbacks never wait for the keeper
        std::shared_ptr<IIpcChannel> fresh;
        if (rebuild) fresh = m_channels(this);

        lock.lock();
        bool installed = false;
        if (fresh != nullptr) {
            if (m_channel == nullptr && !m_closed) {
                installed = true;
                m_channel = std::move(fresh);
                m_channelMade = std::chrono::steady_clock::now();
            } else {
                m_retired.push_back(std::move(fresh));
            }
        }
        // A channel may connect before the keeper has put it in place: its
        // OnChannelConnected then found no channel and queued again. What
        // waits goes out now instead of at the next connect.
        if (installed && !m_unsent.empty() && !m_resending && m_channel->isRemoteConnected()) {
            m_resending = true;
            lock.unlock();
            resendUnsent();
            lock.lock();
        }
        m_keeperBusy = false;
        m_keeperIdle.notify_all();
    }
    m_keeperBusy = false;
    m_keeperIdle.notify_all();
}

void YbManager::stopKeeper() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closed = true;
        m_keeperWake.notify_all();
    }
    if (m_keeper.joinable()) m_keeper.join();
}

void YbManager::WaitForChannelKeeper() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_keeperIdle.wait(
        lock, [&] { return m_closed || (!m_reconnectPending && !m_keeperBusy && m_retired.empty()); });
}

size_t YbManager::UnsentCount() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_unsent.size();
}

void YbManager::OnNetWorkChanged(ConnectionState current, ConnectionState) {
    xinfo2(kTag, "dispatch OnNetWorkChanged event to JS, state: %0", static_cast<int>(current));
    if (m_brindle != nullptr) m_brindle->ExecuteJSForAllBrowsers(NetworkChangedScript(current));
}

std::wstring YbManager::NetworkChangedScript(ConnectionState state) {
    return std::wstring(L"var e = new CustomEvent(\"") + L"NetworkChanged" + L"\",{detail:" +
           L"{connectState: " + std::to_wstring(static_cast<int>(state)) + L"},});" +
           L"document.dispatchEvent(e);";
}

void YbManager::UnInitialize() {
    const std::string frame = frameFor("front.app.close", true);
    xinfo2(kTag, "command ->%0", frame);
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // A replacement that is being made is waited for; one that waits for
        // its turn is dropped, and the close goes out on the channel at hand.
        m_keeperIdle.wait(lock, [&] { return !m_keeperBusy; });
        m_closed = true;
        m_reconnectPending = false;
        if (m_channel != nullptr) m_channel->Send(frame.data(), static_cast<int>(frame.size()), 0);
    }
    // No network event may run into a shutting-down library or a closed log.
    if (m_brindle != nullptr) m_brindle->SetPageLoadScript(nullptr);
    m_monitor.StopWatching();
    stopKeeper();
    // Closing the channel flushes what is queued (the close above) for a bounded time.
    releaseChannels();
}

void YbManager::setPremeetingIPC() {
    if (!m_channels) return;
    std::shared_ptr<IIpcChannel> channel = m_channels(this);
    std::lock_guard<std::mutex> lock(m_lock);
    retireLocked(std::move(m_channel));
    m_channel = std::move(channel);
    m_channelMade = std::chrono::steady_clock::now();
}

bool YbManager::OnMessageReceived(const Tessel* channel, const void* data, int length, unsigned type) {
    return m_router.OnMessageReceived(channel, data, length, type);
}

void YbManager::OnChannelConnected(const Tessel* channel, int peerPid) {
    xinfo2(kTag, "OnChannelConnected peer_pid:%0", peerPid);
    bool resend = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Unless another thread is sending them already.
        resend = !m_resending && !m_unsent.empty();
        m_resending = m_resending || resend;
    }
    if (resend) resendUnsent();
    m_router.OnChannelConnected(channel, peerPid);
}

void YbManager::OnChannelDisconnected(const Tessel* channel) { m_router.OnChannelDisconnected(channel); }

void SendIPCMessage(const std::string& msg, bool toDaemon, bool waitIpcSend) {
    YbManager::_instance.SendIpcMessage(msg, toDaemon, waitIpcSend);
}

}  // namespace ybclient
