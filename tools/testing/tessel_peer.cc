#include "testing/tessel_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "testing/socket_peers.h"

extern char** environ;

namespace vorn::testing {

std::string receivedLine(const std::string& text, unsigned type) {
    return "RECV type=" + std::to_string(type) + " len=" + std::to_string(text.size()) + " " + text;
}

TesselPeer::TesselPeer(const std::string& tool, const std::string& channel, const std::string& peerId) {
    std::vector<std::string> args{tool, channel, peerId};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The input is a socket pair, so that writing to a tool that died fails
    // with EPIPE instead of killing the test with SIGPIPE.
    int in[2], out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    ::shutdown(m_in, SHUT_RD);
    m_out = out[0];
}

TesselPeer::~TesselPeer() {
    if (m_pid > 0) quit();
    if (m_out >= 0) ::close(m_out);
}

void TesselPeer::command(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::send(m_in, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (wrote <= 0) return;
        done += static_cast<size_t>(wrote);
    }
}

bool TesselPeer::readLine(std::string* line) {
    const auto deadline = std::chrono::steady_clock::now() + kPeerBound;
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

std::string TesselPeer::waitForLine(const std::string& prefix) {
    std::string line;
    while (readLine(&line))
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
    return std::string();
}

std::vector<std::string> TesselPeer::linesUntil(const std::string& prefix, size_t count) {
    std::vector<std::string> lines;
    size_t seen = 0;
    std::string line;
    while (seen < count && readLine(&line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) ++seen;
        lines.push_back(line);
    }
    return lines;
}

int TesselPeer::quit() {
    if (m_pid <= 0) return -1;
    command("QUIT");
    ::close(m_in);
    m_in = -1;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void TesselPeer::kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    ::close(m_in);
    m_in = -1;
}

}  // namespace vorn::testing
