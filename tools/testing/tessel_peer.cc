/*
 * Drives the peer tool as a child process: commands go to its input, and answers are read through
 * one shared cursor, m_read. Both line readers move that cursor, so a line that one skips is not
 * given by the other. Once quit() or kill() has reaped the child, the destructor does nothing
 * more.
 */
#include "testing/tessel_peer.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>

#include "testing/socket_peers.h"

namespace vorn::testing {

// The length counts bytes: "hi" of type 0 gives "RECV type=0 len=2 hi".
std::string receivedLine(const std::string& text, unsigned type) {
    return "RECV type=" + std::to_string(type) + " len=" + std::to_string(text.size()) + " " + text;
}

TesselPeer::TesselPeer(const std::string& tool, const std::string& channel, const std::string& peerId) {
    if (!m_child.start({tool, channel, peerId}, {}, ChildProcess::kInput | ChildProcess::kOutput))
        std::abort();
}

TesselPeer::~TesselPeer() {
    if (m_child.running()) quit();
}

void TesselPeer::command(const std::string& line) { m_child.writeLine(line); }

std::string TesselPeer::waitForLine(const std::string& prefix) {
    std::string line;
    const auto starts = [&](const std::string& each) { return each.compare(0, prefix.size(), prefix) == 0; };
    return m_child.nextLine(&m_read, starts, &line, kPeerBound) ? line : std::string();
}

std::vector<std::string> TesselPeer::linesUntil(const std::string& prefix, size_t count) {
    std::vector<std::string> lines;
    size_t seen = 0;
    std::string line;
    const auto any = [](const std::string&) { return true; };
    // The bound holds for each line, not the whole call; a time-out or ended output returns what
    // came so far.
    while (seen < count && m_child.nextLine(&m_read, any, &line, kPeerBound)) {
        if (line.compare(0, prefix.size(), prefix) == 0) ++seen;
        lines.push_back(line);
    }
    return lines;
}

int TesselPeer::quit() {
    if (!m_child.running()) return -1;
    command("QUIT");
    m_child.closeInput();
    int status = m_child.waitExit(std::chrono::minutes(2));
    if (status == -1) {  // a tool that hangs is killed rather than hanging the test
        m_child.signal(SIGKILL);
        status = m_child.waitExit();
    }
    // Death by a signal gives 128 plus its number, so SIGKILL shows as 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void TesselPeer::kill() {
    if (!m_child.running()) return;
    m_child.signal(SIGKILL);
    m_child.waitExit();
    m_child.closeInput();
}

}  // namespace vorn::testing
