#pragma once

// A program started by a test with an argument vector (never a shell), with
// the chosen standard streams on pipes: lines are written to its input, and
// its output and error lines are collected by reader threads. The destructor
// kills it (by its pid) if it still runs, and reaps it. The one spawn, pipe
// and reap mechanism of the test support: PeerProcess and TesselPeer are
// built on it.
//
// The input is a socket pair written without SIGPIPE, so that writing to a
// program that died fails instead of killing the test.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::testing {

class ChildProcess {
public:
    // Which standard streams are pipes to the test; the others stay the test's own.
    enum Pipes { kInput = 1, kOutput = 2, kErrors = 4 };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a path) with the test's environment plus `extraEnv`
    // ("NAME=value", replacing a variable of the same name); false on failure.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
               int pipes = kInput | kOutput);
    bool writeLine(const std::string& line);
    void closeInput();

    // Waits until an output line satisfies `match` (lines seen before count
    // too); false after `bound` or once the output has ended without one.
    bool waitForLine(const std::function<bool(const std::string&)>& match,
                     std::chrono::milliseconds bound = std::chrono::seconds(20));
    bool waitForLine(const std::string& exact, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        return waitForLine([&](const std::string& line) { return line == exact; }, bound);
    }
    // Waits for the first output line at or after index `*cursor` that
    // `match` accepts, gives it in `*line` and moves `*cursor` past it; false
    // after `bound` or at the end of the output, with `*cursor` past every
    // line looked at. A reader that takes the output in turn keeps one cursor.
    bool nextLine(size_t* cursor, const std::function<bool(const std::string&)>& match, std::string* line,
                  std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Waits until `count` lines of standard output (or error) contain `part`.
    bool waitForOutput(const std::string& part, int count = 1,
                       std::chrono::milliseconds bound = std::chrono::seconds(20));
    bool waitForError(const std::string& part, int count = 1,
                      std::chrono::milliseconds bound = std::chrono::seconds(20));
    // The lines of standard output (lines() and output() alike) and of standard error so far.
    std::vector<std::string> lines() const { return output(); }
    std::vector<std::string> output() const;
    std::vector<std::string> errors() const;

    // Waits for the exit and gives the wait status; -1 when it did not end within `bound`.
    int waitExit(std::chrono::milliseconds bound = std::chrono::seconds(30));
    void signal(int sig);
    pid_t pid() const { return m_pid; }
    // Started and not yet reaped.
    bool running() const { return m_pid > 0 && !m_reaped; }

private:
    struct Stream {
        int fd = -1;
        std::thread reader;
        std::vector<std::string> lines;
        bool ended = false;
    };
    void collect(Stream& stream);
    bool waitFor(Stream& stream, const std::function<bool(const std::string&)>& match, int count,
                 std::chrono::milliseconds bound);

    pid_t m_pid = -1;
    int m_in = -1;
    bool m_reaped = false;
    int m_status = 0;
    Stream m_out, m_err;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
};

}  // namespace vorn::testing
