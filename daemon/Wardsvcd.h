#pragma once

// The root daemon: finds the console user's home, waits for the user's log
// folder and opens the log, then runs the body on a thread of its own. The
// body serves the agent on the daemon socket, starts the update manager and
// the local web service, and idles until the running flag drops ("exit" on
// the socket, or the update manager asking the daemon to end).
//
// Every send to the agent goes through the channel lock, so that no thread
// uses the channel while the run thread takes it down.

#include <sys/types.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "daemon/SVCDRouter.h"
#include "daemon/WebRequestLog.h"
#include "daemon/interfaces/ICommandProcess.h"
#include "ipc/TesselBase.h"

class IUpdateManager;

// Waits without end for `logDir` to exist, gives that folder (never a link's
// target) to `userName`, and opens the toolkit log there with the prefix "svcd".
void initLogComponent(const std::string& logDir, const std::string& userName);

class Wardsvcd : public ICommandProcess {
public:
    static constexpr const char* kDefaultWebPort = "9020";
    // Longest pause between two attempts to make a channel that failed.
    static constexpr int kChannelRetryMaxSeconds = 30;
    // Web requests whose two log lines are written in a second; the others
    // are counted in one line a second. Twice what the agent's channel can
    // take in a second at most (its queues, then a block every 60 ms, two
    // blocks a request), so that every request forwarded is logged and only
    // a flood that meets no agent is summed up.
    static constexpr int kDefaultWebLogBudget = 40;

    // The first object made becomes instance(); `envManager` must outlive it.
    explicit Wardsvcd(IUpdateManager& envManager);
    ~Wardsvcd();
    Wardsvcd(const Wardsvcd&) = delete;
    Wardsvcd& operator=(const Wardsvcd&) = delete;

    static Wardsvcd* instance();

    void initialize(int argc, char** argv);
    bool execute();
    void run();
    void exit();
    // Replaces the application link under /Applications by one named after
    // the user's language; 0 when the link was made.
    int makeSoftLinkImpl(bool chinese);

    void process(int kind, const std::string& text);
    void handleVornRoutMsg(int, const std::string& text);

    // ICommandProcess
    void UpdateProcess(int, const std::string& text) override;
    void UpdateError(int, const std::string& text) override;
    void NotifyProcessExit(int) override;

    // Steps of run(): the server channel with its peer check (false when it
    // could not be made), the two web requests, and taking the channel down.
    bool openChannel();
    // Forwards the request to the agent and answers it, or, while the
    // channel has no room for the forward, does neither and gives false: the
    // web service holds the request until retryWebRequests.
    bool handleWebRequest(const std::string& uri, const std::string& query);
    void closeChannel();
    // The channel may take web forwards again: it has room, or its agent came or went.
    void retryWebRequests();

    // Root, the owner of the console user's home folder and the user named in
    // "cur_user__Wardsvcd.txt" may use the daemon socket.
    bool allowPeer(uid_t uid) const;

    // The console user's home folder as the home file names it (its last byte
    // dropped), not yet under the root.
    static std::string readHomeFolder();
    // The web service's port: "webPort" in the section "General" of the
    // daemon's update.ini, kDefaultWebPort when it is not set.
    static std::string webServicePort();
    // Most web-service connections at once: "webSessionLimit" in the same
    // section, the web service's default when it is not set.
    static int webSessionLimit();
    // Web requests logged a second: "webLogBudget" in the same section,
    // kDefaultWebLogBudget when it is not set.
    static int webLogBudget();

    bool running() const { return m_running; }
    SVCDRouter& router() { return m_router; }

    WardSvc::WebRequestLog& webLog() { return m_webLog; }

private:
    // Sends `text` as one block to the agent; dropped when there is no channel.
    void sendToAgent(const std::string& text);
    // Queues web forwards on the channel's bulk lane, behind the update
    // reports, all or none; NoPeer when there is no channel.
    BulkSend forwardToAgent(std::initializer_list<std::string_view> messages);

    SVCDRouter m_router;
    TesselBase* m_channel = nullptr;
    std::atomic<bool> m_running{true};
    IUpdateManager& m_envManager;
    std::mutex m_channelLock;
    WardSvc::WebRequestLog m_webLog{kDefaultWebLogBudget};
};
