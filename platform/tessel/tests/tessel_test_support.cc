#include "tessel_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "testing/test_root.h"

extern char** environ;

namespace tessel_test {

bool Recorder::OnMessageReceived(const Tessel* channel, const void* data, int length, unsigned type) {
    Message message{type, std::string(static_cast<const char*>(data), static_cast<size_t>(length))};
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

PeerTool::PeerTool(const std::string& channel, const std::string& peerId) {
    std::vector<std::string> args{VORN_TESSEL_PEER_PATH, channel, peerId};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
}

PeerTool::~PeerTool() {
    if (m_pid > 0) quit();
    if (m_out >= 0) ::close(m_out);
}

void PeerTool::command(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(m_in, text.data() + done, text.size() - done);
        if (wrote <= 0) return;
        done += static_cast<size_t>(wrote);
    }
}

bool PeerTool::readLine(std::string* line) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    for (;;) {
        const size_t end = m_buffered.find('\n');
        if (end != std::string::npos) {
            *line = m_buffered.substr(0, end);
            m_buffered.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{m_out, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[65536];
        const ssize_t got = ::read(m_out, chunk, sizeof chunk);
        if (got <= 0) return false;
        m_buffered.append(chunk, static_cast<size_t>(got));
    }
}

std::string PeerTool::waitForLine(const std::string& prefix) {
    std::string line;
    while (readLine(&line))
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
    return std::string();
}

std::vector<std::string> PeerTool::linesUntil(const std::string& prefix, size_t count) {
    std::vector<std::string> lines;
    size_t seen = 0;
    std::string line;
    while (seen < count && readLine(&line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) ++seen;
        lines.push_back(line);
    }
    return lines;
}

int PeerTool::quit() {
    if (m_pid <= 0) return -1;
    command("QUIT");
    ::close(m_in);
    m_in = -1;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

StderrCapture::StderrCapture() : m_path(vorn::testing::root() + "/stderr.txt") {
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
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
