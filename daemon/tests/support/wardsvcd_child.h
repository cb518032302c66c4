#pragma once

// A program started by a test, with its standard output and error collected
// line by line. The destructor kills it (by its pid) if it still runs.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/tests/support/wardsvcd_test_support.h"

namespace wardtest {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `argv[0]` (a path) with the test's environment; false on failure.
    bool start(const std::vector<std::string>& argv);
    // Waits until `count` lines of standard output (or error) contain `part`.
    bool waitForOutput(const std::string& part, int count = 1, std::chrono::milliseconds bound = kBound);
    bool waitForError(const std::string& part, int count = 1, std::chrono::milliseconds bound = kBound);
    std::vector<std::string> output();
    std::vector<std::string> errors();
    // Waits for the program to end; its wait status, or -1 after `bound`.
    int waitExit(std::chrono::milliseconds bound = kBound);
    pid_t pid() const { return m_pid; }

private:
    struct Stream {
        int fd = -1;
        std::thread reader;
        std::vector<std::string> lines;
    };
    void collect(Stream& stream);
    bool waitFor(Stream& stream, const std::string& part, int count, std::chrono::milliseconds bound);

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
    Stream m_out, m_err;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

}  // namespace wardtest
