#include "testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vorn::testing {

ChildProcess::~ChildProcess() {
    closeInput();
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
    }
    for (Stream* stream : {&m_out, &m_err}) {
        if (stream->reader.joinable()) stream->reader.join();
        if (stream->fd >= 0) ::close(stream->fd);
    }
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                         int pipes) {
    // Each pipe: [0] read end, [1] write end; -1 where the stream stays the test's.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    const auto closeAll = [&] {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0) ::close(fd);
    };
    if (((pipes & kInput) && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) ||
        ((pipes & kOutput) && ::pipe2(out, O_CLOEXEC) != 0) ||
        ((pipes & kErrors) && ::pipe2(err, O_CLOEXEC) != 0)) {
        closeAll();
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in[0] >= 0) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (out[1] >= 0) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (err[1] >= 0) posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& extra : extraEnv)
            replaced = replaced || extra.compare(0, name.size(), name) == 0;
        if (!replaced) envStrings.push_back(entry);
    }
    for (const std::string& e : extraEnv) envStrings.push_back(e);
    std::vector<char*> env;
    for (std::string& e : envStrings) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends.
    for (int* fd : {&in[0], &out[1], &err[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (spawned != 0) {
        m_pid = -1;
        closeAll();
        return false;
    }
    m_in = in[1];
    if (m_in >= 0) ::shutdown(m_in, SHUT_RD);
    m_out.fd = out[0];
    m_err.fd = err[0];
    if (m_out.fd >= 0) m_out.reader = std::thread([this] { collect(m_out); });
    if (m_err.fd >= 0) m_err.reader = std::thread([this] { collect(m_err); });
    return true;
}

void ChildProcess::collect(Stream& stream) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            stream.lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        m_changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!pending.empty()) stream.lines.push_back(pending);
    stream.ended = true;
    m_changed.notify_all();
}

bool ChildProcess::writeLine(const std::string& line) {
    if (m_in < 0) return false;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(m_in, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void ChildProcess::closeInput() {
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
}

bool ChildProcess::waitFor(Stream& stream, const std::function<bool(const std::string&)>& match, int count,
                           std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto end = std::chrono::steady_clock::now() + bound;
    size_t checked = 0;
    int seen = 0;
    for (;;) {
        for (; checked < stream.lines.size(); ++checked)
            if (match(stream.lines[checked]) && ++seen >= count) return true;
        if (stream.ended || stream.fd < 0) return false;
        if (m_changed.wait_until(lock, end) == std::cv_status::timeout) return false;
    }
}

bool ChildProcess::nextLine(size_t* cursor, const std::function<bool(const std::string&)>& match,
                            std::string* line, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto end = std::chrono::steady_clock::now() + bound;
    for (bool last = false;; last = m_changed.wait_until(lock, end) == std::cv_status::timeout) {
        for (; *cursor < m_out.lines.size(); ++*cursor) {
            if (match(m_out.lines[*cursor])) {
                *line = m_out.lines[(*cursor)++];
                return true;
            }
        }
        if (last || m_out.ended || m_out.fd < 0) return false;
    }
}

bool ChildProcess::waitForLine(const std::function<bool(const std::string&)>& match,
                               std::chrono::milliseconds bound) {
    return waitFor(m_out, match, 1, bound);
}

bool ChildProcess::waitForOutput(const std::string& part, int count, std::chrono::milliseconds bound) {
    return waitFor(
        m_out, [&](const std::string& line) { return line.find(part) != std::string::npos; }, count, bound);
}

bool ChildProcess::waitForError(const std::string& part, int count, std::chrono::milliseconds bound) {
    return waitFor(
        m_err, [&](const std::string& line) { return line.find(part) != std::string::npos; }, count, bound);
}

std::vector<std::string> ChildProcess::output() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_out.lines;
}

std::vector<std::string> ChildProcess::errors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_err.lines;
}

int ChildProcess::waitExit(std::chrono::milliseconds bound) {
    if (m_pid <= 0) return -1;
    if (m_reaped) return m_status;
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_reaped = true;
            return m_status;
        }
        if (std::chrono::steady_clock::now() > end) return -1;
        ::usleep(2000);  // a poll step of the bounded wait, not a wait for the event
    }
}

void ChildProcess::signal(int sig) {
    if (m_pid > 0 && !m_reaped) ::kill(m_pid, sig);
}

}  // namespace vorn::testing
