#include "testing/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace vorn::testing {

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& add : environment)
            if (entry.compare(0, add.find('=') + 1, add, 0, add.find('=') + 1) == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    for (const std::string& add : environment) env.push_back(add);
    std::vector<char*> envp, args;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (std::string& a : argvCopy) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return;
    }
    m_pid = pid;
    m_in = in[1];
    m_out = out[0];
    m_reader = std::thread([this] {
        std::string partial;
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0) break;
            partial.append(buffer, static_cast<size_t>(n));
            size_t at;
            while ((at = partial.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.push_back(partial.substr(0, at));
                partial.erase(0, at + 1);
                m_changed.notify_all();
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!partial.empty()) m_lines.push_back(partial);
        m_eof = true;
        m_changed.notify_all();
    });
}

PeerProcess::~PeerProcess() {
    closeInput();
    if (m_pid > 0 && wait(std::chrono::milliseconds(5000)) == -1 && m_status == -2) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (m_reader.joinable()) m_reader.join();
    if (m_out >= 0) close(m_out);
}

bool PeerProcess::send(const std::string& line) {
    if (m_in < 0) return false;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(m_in, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void PeerProcess::closeInput() {
    if (m_in >= 0) close(m_in);
    m_in = -1;
}

std::string PeerProcess::waitFor(const std::function<bool(const std::string&)>& match,
                                 std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (; m_matched < m_lines.size(); ++m_matched) {
            if (match(m_lines[m_matched])) return m_lines[m_matched++];
        }
        if (m_eof || m_changed.wait_until(lock, end) == std::cv_status::timeout) {
            for (; m_matched < m_lines.size(); ++m_matched)
                if (match(m_lines[m_matched])) return m_lines[m_matched++];
            return std::string();
        }
    }
}

std::string PeerProcess::waitForPrefix(const std::string& prefix, std::chrono::milliseconds timeout) {
    return waitFor([&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; },
                   timeout);
}

std::vector<std::string> PeerProcess::lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

int PeerProcess::wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0) return -1;
    if (m_status != -2) return m_status;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(m_pid, &status, WNOHANG);
        if (got == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= end) return -1;
        // The child's exit has no descriptor to wait on here; poll briefly.
        usleep(2000);
    }
}

}  // namespace vorn::testing
