#pragma once

// A child process driven through its standard input and output, line by
// line (the libTessel peer tool, the plug-in host). Started with an argument
// vector, never through a shell; killed and reaped by the destructor.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::testing {

class PeerProcess {
public:
    // argv[0] is the program's path; `environment` entries ("NAME=value")
    // are added to this process's environment for the child.
    PeerProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return m_pid > 0; }
    // Writes one line (a line end is added).
    bool send(const std::string& line);
    // Closes the child's standard input.
    void closeInput();
    // Waits for an output line that `match` accepts (lines before it stay
    // readable with lines()); empty string on time-out.
    std::string waitFor(const std::function<bool(const std::string&)>& match,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    // Waits for a line starting with `prefix`.
    std::string waitForPrefix(const std::string& prefix,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    // Every output line so far.
    std::vector<std::string> lines() const;
    // Waits for the child to exit and returns its exit status (-1 on time-out
    // or a signal).
    int wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

private:
    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    size_t m_matched = 0;  // lines already consumed by waitFor
    bool m_eof = false;
    int m_status = -2;
};

}  // namespace vorn::testing
