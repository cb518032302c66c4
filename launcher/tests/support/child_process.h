#pragma once

// A child program with its standard input and output on pipes: lines are
// written to it and its output lines are collected by a reader thread.

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launchertest {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a path) with the test's environment plus `extraEnv` ("NAME=value").
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
    bool writeLine(const std::string& line);
    void closeInput();
    // Waits until some output line satisfies `match`; false after `seconds`.
    bool waitForLine(const std::function<bool(const std::string&)>& match, int seconds = 20);
    bool waitForLine(const std::string& exact, int seconds = 20) {
        return waitForLine([&](const std::string& line) { return line == exact; }, seconds);
    }
    std::vector<std::string> lines();
    // Waits for the exit and gives the wait status; -1 when it did not end in `seconds`.
    int waitExit(int seconds = 30);
    void signal(int sig);
    pid_t pid() const { return m_pid; }

private:
    void readLoop();
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_eof = false;
    bool m_reaped = false;
    int m_status = 0;
};

}  // namespace launchertest
