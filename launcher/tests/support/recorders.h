#pragma once

// Recorders in place of libBrindle, the channel and the reachability notifier,
// and a capture of the toolkit log's lines.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/BrindleServices.h"
#include "launcher/IpcChannel.h"
#include "launcher/ReachabilityNotifier.h"

namespace launchertest {

// Every line the toolkit log receives while it lives (level info and up).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines();
    // Lines with this tag whose text equals `text`.
    int count(const std::string& tag, const std::string& text);
    bool has(const std::string& tag, const std::string& text) { return count(tag, text) > 0; }
};

struct Call {
    std::string function;
    std::string argument;
};

class RecordingBrindle : public ybclient::BrindleServices {
public:
    std::string getClientConfigurationValue(const std::string& key, const std::string& def) override;
    void setClientConfigurationValue(const std::string& key, const std::string& value) override;
    void SendIpcMessage(const std::string& text, bool toDaemon, bool wait) override;
    void SetCommandLine(const std::wstring& line) override;
    std::wstring getAppPath() override { return appPath; }
    void ExecuteJSForAllBrowsers(const std::wstring& script) override;
    void SetPageLoadScript(std::function<std::wstring()> script) override;
    // What a page that loads now runs; empty when there is nothing to run.
    std::wstring pageLoadScript();
    void ExecuteIPCMessage(const std::string& function, const std::string& argument) override;
    void OpenWindow(const ybclient::DefaultWindow& window) override;
    void RegisterDispatch() override { ++registrations; }
    void QuitApplication() override { ++quits; }
    void ReopenMainWindow() override { ++reopens; }

    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> config;
    std::function<void(const std::string&, bool, bool)> dispatch;  // what SendIpcMessage calls
    std::vector<std::string> dispatched;                           // texts given to SendIpcMessage
    bool commandLineSet = false;
    std::wstring commandLine;
    std::wstring appPath = L"/Applications/VornRoute.app/Contents/";
    std::vector<std::wstring> scripts;
    std::function<std::wstring()> pageLoad;
    std::vector<Call> calls;
    std::vector<ybclient::DefaultWindow> windows;
    int registrations = 0, quits = 0, reopens = 0;
};

// What a recording channel does and saw; shared by every channel object a factory makes.
struct ChannelScript {
    std::mutex lock;
    bool connected = true;
    bool sendResult = true;
    // Like libTessel's maximum: a longer message is refused while connected.
    size_t maxLength = SIZE_MAX;
    bool drainResult = true;
    std::vector<std::string> frames;  // what Send took
    std::vector<unsigned> types;
    int made = 0;
    int destroyed = 0;
    int drains = 0;
    std::vector<std::thread::id> destroyedOn;
    // Like libTessel: a channel's destructor returns only when none of its
    // callbacks runs; tests count their callbacks here.
    int callbacksRunning = 0;
    std::condition_variable callbacksDone;
};

class RecordingChannel : public ybclient::IIpcChannel {
public:
    explicit RecordingChannel(ChannelScript& script);
    ~RecordingChannel() override;
    bool Send(const void* data, int length, unsigned type) override;
    bool isRemoteConnected() const override;
    bool waitForSendQueueEmpty(unsigned timeoutMs) override;
    const Tessel* tessel() const override { return nullptr; }

private:
    ChannelScript& m_script;
};

ybclient::IpcChannelFactory recordingChannels(ChannelScript& script);

// A notifier with its own serial queue (a thread) that the test feeds with flags.
class FakeNotifier : public ybclient::IReachabilityNotifier {
public:
    struct Shared {
        std::mutex lock;
        std::string host;
        bool started = false;
        bool stoppedBeforeRelease = false;
        bool released = false;
        FakeNotifier* live = nullptr;
    };
    explicit FakeNotifier(Shared& shared);
    ~FakeNotifier() override;
    bool startNotifier(FlagsCallback callback) override;
    void stopNotifier() override;
    // Queues one report; returns at once.
    void feed(unsigned flags);
    // Waits until every fed report has run.
    void drain();

private:
    void run();
    Shared& m_shared;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<unsigned> m_queue;
    FlagsCallback m_callback;
    bool m_running = false;  // a callback is running
    bool m_stop = false;
    std::thread m_thread;
};

ybclient::ReachabilityNotifierFactory fakeNotifiers(FakeNotifier::Shared& shared);

}  // namespace launchertest
