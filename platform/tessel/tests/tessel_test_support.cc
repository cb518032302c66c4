/*
 * Records channel callbacks for a test to wait on, and redirects the process's standard error into
 * a file that a test can search. The callbacks change the record under one mutex and then notify;
 * the recorder's waits go through waitUntil, which tests its condition under that same mutex. The
 * error capture has no such signal, so it rereads its file until the text appears. Both kinds of
 * wait give up after kBound.
 */
#include "tessel/tests/tessel_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "testing/test_root.h"

namespace tessel_test {

bool Recorder::OnMessageReceived(const Tessel* channel, const void* data, int length, unsigned type) {
    Message message{type, std::string(static_cast<const char*>(data), static_cast<size_t>(length))};
    // The hook runs before the lock is taken, so it may itself wait on this recorder; the message
    // counts for waitForMessages only once the hook has returned.
    if (onMessage) onMessage(channel, message);
    std::lock_guard<std::mutex> hold(m_mutex);
    if (std::this_thread::get_id() == m_maker) onCallerThread = true;
    messages.push_back(std::move(message));
    m_changed.notify_all();
    return true;
}

void Recorder::OnChannelConnected(const Tessel* channel, int peerPid) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (std::this_thread::get_id() == m_maker) onCallerThread = true;
    if (!channel->isRemoteConnected()) onCallerThread = true;  // flagged as a fault too
    peerPids.push_back(peerPid);
    m_changed.notify_all();
}

void Recorder::OnChannelDisconnected(const Tessel*) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (std::this_thread::get_id() == m_maker) onCallerThread = true;
    ++disconnects;
    m_changed.notify_all();
}

bool Recorder::waitUntil(const std::function<bool(const Recorder&)>& done) {
    std::unique_lock<std::mutex> hold(m_mutex);
    // The condition is tested before the first sleep, so events that came earlier count. It runs
    // with the mutex held and must not wait on the recorder again.
    return m_changed.wait_for(hold, kBound, [&] { return done(*this); });
}

bool Recorder::waitForMessages(size_t count) {
    return waitUntil([count](const Recorder& r) { return r.messages.size() >= count; });
}

bool Recorder::waitForConnects(int count) {
    return waitUntil([count](const Recorder& r) { return static_cast<int>(r.peerPids.size()) >= count; });
}

bool Recorder::waitForDisconnects(int count) {
    return waitUntil([count](const Recorder& r) { return r.disconnects >= count; });
}

StderrCapture::StderrCapture() : m_path(vorn::testing::root() + "/stderr.txt") {
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    // dup2 clears close-on-exec on its copy, so programs started later inherit the file as
    // standard error.
    const int file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
}

StderrCapture::~StderrCapture() {
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    const std::string captured = text();
    ssize_t ignored = ::write(STDERR_FILENO, captured.data(), captured.size());  // keep it for the test log
    (void)ignored;
}

std::string StderrCapture::text() const { return vorn::testing::readFile(m_path); }

bool StderrCapture::waitFor(const std::string& needle) const {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (text().find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // polling a file: no event to wait on
    }
    return true;
}

std::string channelFolder() { return vorn::testing::root() + "/tessel"; }

}  // namespace tessel_test
