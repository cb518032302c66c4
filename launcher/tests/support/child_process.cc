/*
 * Runs a program with its standard input and output on pipes and lets a test talk to it line by
 * line. start spawns the child and then a reader thread, which splits the output into m_lines
 * under m_lock and wakes waitForLine through m_changed until the output ends. Writing, signalling
 * and waiting for the exit happen on the caller's thread, without that lock.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace launchertest {

ChildProcess::~ChildProcess() {
    if (m_in >= 0) close(m_in);
    // Killed and reaped before the join, because readLoop leaves its loop only at the end of the
    // output or on a read error, and a child that lives on can hold the pipe open.
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        waitExit(10);
    }
    if (m_reader.joinable()) m_reader.join();
    if (m_out >= 0) close(m_out);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps the test's pipe ends out of the child, while the dup2 copies at 0 and 1
    // survive the exec. A child that inherited the write end of its own input would see no end of
    // file after closeInput.
    if (pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    // `extraEnv` replaces variables of the same name.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so "PATH=/bin" gives "PATH=" and an extra "PATHS=x" does not
        // replace it.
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
    const int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held fromChild[1], the reader would get no end of file even after the
    // child's exit.
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
    if (rc != 0) {
        m_pid = -1;
        return false;
    }
    m_reader = std::thread([this] { readLoop(); });
    return true;
}

void ChildProcess::readLoop() {
    std::string buffer;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(m_out, chunk, sizeof(chunk));
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        size_t end;
        std::lock_guard<std::mutex> lock(m_lock);
        // A read can end in mid-line: "ab\ncd" stores "ab" and keeps "cd" for the next chunk.
        while ((end = buffer.find('\n')) != std::string::npos) {
            m_lines.push_back(buffer.substr(0, end));
            buffer.erase(0, end + 1);
        }
        m_changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (!buffer.empty()) m_lines.push_back(buffer);
    m_eof = true;
    m_changed.notify_all();
}

bool ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    return m_in >= 0 && write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::closeInput() {
    if (m_in >= 0) close(m_in);
    m_in = -1;
}

bool ChildProcess::waitForLine(const std::function<bool(const std::string&)>& match, int seconds) {
    std::unique_lock<std::mutex> lock(m_lock);
    // Kept across wakeups so that match sees each line once, starting with those collected before
    // the call. match runs with m_lock held, so it must not call lines().
    size_t checked = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        for (; checked < m_lines.size(); ++checked)
            if (match(m_lines[checked])) return true;
        if (m_eof) return false;
        if (m_changed.wait_until(lock, end) == std::cv_status::timeout) return false;
    }
}

std::vector<std::string> ChildProcess::lines() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

int ChildProcess::waitExit(int seconds) {
    if (m_pid <= 0) return -1;
    // Once reaped, the pid may belong to another process, so the stored status answers later
    // calls.
    if (m_reaped) return m_status;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const pid_t done = waitpid(m_pid, &m_status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            return m_status;
        }
        if (std::chrono::steady_clock::now() > end) return -1;
        usleep(2000);
    }
}

void ChildProcess::signal(int sig) {
    if (m_pid > 0 && !m_reaped) kill(m_pid, sig);
}

}  // namespace launchertest
