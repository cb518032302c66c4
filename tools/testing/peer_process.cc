#include "testing/peer_process.h"

#include <sys/wait.h>

namespace vorn::testing {

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    m_child.start(argv, environment, ChildProcess::kInput | ChildProcess::kOutput);
}

PeerProcess::~PeerProcess() {
    m_child.closeInput();
    // The child's own end first; ~ChildProcess kills one that did not end.
    if (m_child.running()) m_child.waitExit(std::chrono::milliseconds(5000));
}

std::string PeerProcess::waitFor(const std::function<bool(const std::string&)>& match,
                                 std::chrono::milliseconds timeout) {
    std::string line;
    return m_child.nextLine(&m_matched, match, &line, timeout) ? line : std::string();
}

std::string PeerProcess::waitForPrefix(const std::string& prefix, std::chrono::milliseconds timeout) {
    return waitFor([&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; },
                   timeout);
}

int PeerProcess::wait(std::chrono::milliseconds timeout) {
    if (!started()) return -1;
    const int status = m_child.waitExit(timeout);
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vorn::testing
