#include "daemon/tests/support/wardsvcd_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace wardtest {

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
    for (Stream* stream : {&m_out, &m_err})
        if (stream->reader.joinable()) stream->reader.join();
}

bool ChildProcess::start(const std::vector<std::string>& argv) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    if (::pipe2(err, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        m_pid = -1;
        ::close(out[0]);
        ::close(err[0]);
        return false;
    }
    m_out.fd = out[0];
    m_err.fd = err[0];
    m_out.reader = std::thread([this] { collect(m_out); });
    m_err.reader = std::thread([this] { collect(m_err); });
    return true;
}

void ChildProcess::collect(Stream& stream) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, std::size_t(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                stream.lines.push_back(pending.substr(0, end));
            }
            m_changed.notify_all();
            pending.erase(0, end + 1);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!pending.empty()) stream.lines.push_back(pending);
    }
    m_changed.notify_all();
    ::close(stream.fd);
}

bool ChildProcess::waitFor(Stream& stream, const std::string& part, int count,
                           std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, bound, [&] {
        int seen = 0;
        for (const auto& line : stream.lines)
            if (line.find(part) != std::string::npos) ++seen;
        return seen >= count;
    });
}

bool ChildProcess::waitForOutput(const std::string& part, int count, std::chrono::milliseconds bound) {
    return waitFor(m_out, part, count, bound);
}

bool ChildProcess::waitForError(const std::string& part, int count, std::chrono::milliseconds bound) {
    return waitFor(m_err, part, count, bound);
}

std::vector<std::string> ChildProcess::output() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_out.lines;
}

std::vector<std::string> ChildProcess::errors() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_err.lines;
}

int ChildProcess::waitExit(std::chrono::milliseconds bound) {
    if (m_reaped) return m_status;
    if (m_pid <= 0) return -1;
    const bool ended = waitUntil(
        [&] {
            pid_t done = ::waitpid(m_pid, &m_status, WNOHANG);
            return done == m_pid;
        },
        bound);
    if (!ended) return -1;
    m_reaped = true;
    return m_status;
}

}  // namespace wardtest
