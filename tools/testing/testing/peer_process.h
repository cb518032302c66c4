#pragma once

// A child process driven through its standard input and output, line by
// line (the libTessel peer tool, the plug-in host), on a ChildProcess.
// Started with an argument vector, never through a shell; on destruction its
// input is closed, it gets a few seconds to end, and is killed and reaped if
// it did not.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "testing/child_process.h"

namespace vorn::testing {

class PeerProcess {
public:
    // argv[0] is the program's path; `environment` entries ("NAME=value")
    // are added to this process's environment for the child.
    PeerProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return m_child.pid() > 0; }
    // Writes one line (a line end is added).
    bool send(const std::string& line) { return m_child.writeLine(line); }
    // Closes the child's standard input.
    void closeInput() { m_child.closeInput(); }
    // Waits for an output line that `match` accepts after the one the last
    // wait gave (lines before it stay readable with lines()); empty string
    // on time-out.
    std::string waitFor(const std::function<bool(const std::string&)>& match,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    // Waits for a line starting with `prefix`.
    std::string waitForPrefix(const std::string& prefix,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    // Every output line so far.
    std::vector<std::string> lines() const { return m_child.lines(); }
    // Waits for the child to exit and returns its exit status (-1 on time-out
    // or a signal).
    int wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

private:
    ChildProcess m_child;
    size_t m_matched = 0;  // lines already consumed by waitFor
};

}  // namespace vorn::testing
