#pragma once

// The order of a view's channel commands across work that is slow to run.
//
// A command runs at once on the thread that submits it (the channel's)
// while nothing is waiting. A slow command (a picture to decode) goes to the
// lane's own thread instead, and every command submitted after it waits
// behind it and runs there, in order, until none is left; then commands run
// at once again. What waits is held to a bound of bytes: past it the
// submitter waits for room, so a flood makes the sender wait and loses
// nothing. stop() drops what waits, waits for the command that runs and
// ends the lane; nothing runs after it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CommandLane {
public:
    using Runner = std::function<void(uint32_t type, const uint8_t* data, size_t length)>;

    CommandLane(Runner runner, size_t maxWaitingBytes);
    ~CommandLane();
    CommandLane(const CommandLane&) = delete;
    CommandLane& operator=(const CommandLane&) = delete;

    // From one thread at a time (the channel's). `data` is copied when the
    // command has to wait.
    void submit(uint32_t type, const uint8_t* data, size_t length, bool slow);
    // Not from a command the lane runs.
    void stop();

private:
    struct Command {
        uint32_t type;
        std::vector<uint8_t> bytes;
    };
    void run();

    Runner m_runner;
    const size_t m_maxWaitingBytes;
    std::mutex m_mutex;
    std::condition_variable m_wake;  // the lane: a command waits, or stop
    std::condition_variable m_room;  // the submitter: room in the bound, or stop
    std::deque<Command> m_waiting;
    size_t m_waitingBytes = 0;
    bool m_busy = false;  // the lane's thread owns the order: commands wait for it
    bool m_stopped = false;
    std::thread m_thread;  // started with the first slow command
};
