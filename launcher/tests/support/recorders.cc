#include "support/recorders.h"

#include "xlogger/xloggerbase.h"

namespace launchertest {
namespace {

std::mutex g_logLock;
// Global because the sink is a plain function with no object behind it; captures that overlap
// share this list, and a new one empties it.
std::vector<std::string> g_logLines;  // "tag|text"

void captureSink(const XLoggerInfo* info, const char* log) {
    std::lock_guard<std::mutex> lock(g_logLock);
    const char* tag = info != nullptr && info->tag != nullptr ? info->tag : "";
    g_logLines.push_back(std::string(tag) + "|" + (log != nullptr ? log : ""));
}

}  // namespace

LogCapture::LogCapture() {
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        g_logLines.clear();
    }
    xlogger_SetLevel(LevelInfo);
    xlogger_SetAppender(captureSink);
}

LogCapture::~LogCapture() { xlogger_SetAppender(nullptr); }

std::vector<std::string> LogCapture::lines() {
    std::lock_guard<std::mutex> lock(g_logLock);
    return g_logLines;
}

int LogCapture::count(const std::string& tag, const std::string& text) {
    std::lock_guard<std::mutex> lock(g_logLock);
    int n = 0;
    for (const std::string& line : g_logLines)
        if (line == tag + "|" + text) ++n;
    return n;
}

std::string RecordingBrindle::getClientConfigurationValue(const std::string& key, const std::string& def) {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& entry : config)
        if (entry.first == key) return entry.second;
    return def;
}

void RecordingBrindle::setClientConfigurationValue(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> guard(lock);
    // Updating the first match in place keeps one entry per key, in the order the keys were first
    // set.
    for (auto& entry : config)
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    config.emplace_back(key, value);
}

void RecordingBrindle::SendIpcMessage(const std::string& text, bool toDaemon, bool wait) {
    std::function<void(const std::string&, bool, bool)> target;
    {
        std::lock_guard<std::mutex> guard(lock);
        dispatched.push_back(text);
        // Copied under the lock and called after it, since std::mutex is not recursive and a
        // target that sends another message would otherwise deadlock.
        target = dispatch;
    }
    if (target) target(text, toDaemon, wait);
}

void RecordingBrindle::SetCommandLine(const std::wstring& line) {
    std::lock_guard<std::mutex> guard(lock);
    // Tells a command line set to an empty string from one that was never set.
    commandLineSet = true;
    commandLine = line;
}

void RecordingBrindle::ExecuteJSForAllBrowsers(const std::wstring& script) {
    std::lock_guard<std::mutex> guard(lock);
    scripts.push_back(script);
}

void RecordingBrindle::SetPageLoadScript(std::function<std::wstring()> script) {
    std::lock_guard<std::mutex> guard(lock);
    pageLoad = std::move(script);
}

std::wstring RecordingBrindle::pageLoadScript() {
    std::function<std::wstring()> script;
    {
        std::lock_guard<std::mutex> guard(lock);
        script = pageLoad;
    }
    return script ? script() : std::wstring();
}

void RecordingBrindle::ExecuteIPCMessage(const std::string& function, const std::string& argument) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back({function, argument});
}

void RecordingBrindle::OpenWindow(const ybclient::DefaultWindow& window) {
    std::lock_guard<std::mutex> guard(lock);
    windows.push_back(window);
}

RecordingChannel::RecordingChannel(ChannelScript& script) : m_script(script) {
    std::lock_guard<std::mutex> lock(m_script.lock);
    ++m_script.made;
}

RecordingChannel::~RecordingChannel() {
    std::unique_lock<std::mutex> lock(m_script.lock);
    // A test that raises callbacksRunning must lower it under this lock and notify callbacksDone,
    // or the destructor never returns.
    m_script.callbacksDone.wait(lock, [&] { return m_script.callbacksRunning == 0; });
    ++m_script.destroyed;
    m_script.destroyedOn.push_back(std::this_thread::get_id());
}

bool RecordingChannel::Send(const void* data, int length, unsigned type) {
    std::lock_guard<std::mutex> lock(m_script.lock);
    // With maxLength 5, a 5-byte message is taken and a 6-byte one refused. Refused messages leave
    // no trace, so frames and types stay paired by index.
    if (!m_script.sendResult || static_cast<size_t>(length) > m_script.maxLength) return false;
    m_script.frames.emplace_back(static_cast<const char*>(data), static_cast<size_t>(length));
    m_script.types.push_back(type);
    return true;
}

bool RecordingChannel::isRemoteConnected() const {
    std::lock_guard<std::mutex> lock(m_script.lock);
    return m_script.connected;
}

bool RecordingChannel::waitForSendQueueEmpty(unsigned) {
    std::lock_guard<std::mutex> lock(m_script.lock);
    // Counts the request and answers at once with the scripted result; the timeout plays no part.
    ++m_script.drains;
    return m_script.drainResult;
}

ybclient::IpcChannelFactory recordingChannels(ChannelScript& script) {
    return [&script](ybclient::YbManager*) { return std::make_unique<RecordingChannel>(script); };
}

FakeNotifier::FakeNotifier(Shared& shared) : m_shared(shared) {
    std::lock_guard<std::mutex> lock(m_shared.lock);
    // Gives the test a way to reach the notifier the launcher owns, to feed and drain it; the
    // destructor sets it back to null.
    m_shared.live = this;
}

FakeNotifier::~FakeNotifier() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under m_lock so that run cannot miss the wakeup between testing its condition and
        // going to sleep.
        m_stop = true;
        m_wake.notify_all();
    }
    // Joined with m_lock free, because run takes it again after a callback. Reports still queued
    // are dropped, and the notifier must not be destroyed from its own callback, which would join
    // its own thread.
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(m_shared.lock);
    m_shared.released = true;
    m_shared.live = nullptr;
}

bool FakeNotifier::startNotifier(FlagsCallback callback) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_callback = std::move(callback);
    // A start after a stop reuses the running thread and only swaps the callback.
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    // Where both locks are held, m_lock is taken first; the opposite order elsewhere could
    // deadlock.
    std::lock_guard<std::mutex> shared(m_shared.lock);
    m_shared.started = true;
    return true;
}

void FakeNotifier::stopNotifier() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_callback = nullptr;
    m_queue.clear();
    // Once this wait ends, the old callback is neither running nor due to run. Calling
    // stopNotifier from inside the callback would wait for itself forever.
    m_wake.wait(lock, [&] { return !m_running; });
    std::lock_guard<std::mutex> shared(m_shared.lock);
    if (!m_shared.released) m_shared.stoppedBeforeRelease = true;
}

void FakeNotifier::feed(unsigned flags) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_queue.push_back(flags);
    m_wake.notify_all();
}

void FakeNotifier::drain() {
    std::unique_lock<std::mutex> lock(m_lock);
    // An empty queue is not enough: run pops a report before calling back, so the last one may
    // still be in progress.
    m_wake.wait(lock, [&] { return m_queue.empty() && !m_running; });
}

void FakeNotifier::run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        const unsigned flags = m_queue.front();
        m_queue.pop_front();
        // The copy lets stopNotifier clear m_callback during the call; a report fed after a stop
        // finds it empty and is discarded.
        FlagsCallback callback = m_callback;
        // Set under the same hold of the lock as the pop, so drain never sees an empty queue with
        // the report not yet marked as running.
        m_running = true;
        lock.unlock();
        if (callback) callback(flags);
        lock.lock();
        m_running = false;
        m_wake.notify_all();
    }
}

ybclient::ReachabilityNotifierFactory fakeNotifiers(FakeNotifier::Shared& shared) {
    return [&shared](const std::string& host) {
        {
            // Released before the notifier is made, because its constructor takes the same lock.
            std::lock_guard<std::mutex> lock(shared.lock);
            shared.host = host;
        }
        return std::make_unique<FakeNotifier>(shared);
    };
}

}  // namespace launchertest
