/*
 * Runs commands in the order of submission, either directly on the submitting thread or on one
 * worker thread. The busy flag, guarded by the same mutex as the queue, decides which: while it is
 * set commands are queued, and the worker clears it when it finishes a command and finds nothing
 * behind it. The runner is called with the mutex released.
 */
#include "plugins/whiteboard/CommandLane.h"

CommandLane::CommandLane(Runner runner, size_t maxWaitingBytes)
    : m_runner(std::move(runner)), m_maxWaitingBytes(maxWaitingBytes) {}

CommandLane::~CommandLane() { stop(); }

void CommandLane::submit(uint32_t type, const uint8_t* data, size_t length, bool slow) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopped) return;
    if (!m_busy && !slow) {
        // Nothing waits and the lane's thread is idle: the order is kept by
        // running here, before the submitter hands over the next command.
        lock.unlock();
        m_runner(type, data, length);
        return;
    }
    // An empty queue admits a command larger than the whole bound, which would otherwise wait
    // forever: with a bound of 100, one of 150 bytes goes in alone.
    m_room.wait(
        lock, [&] { return m_stopped || m_waiting.empty() || m_waitingBytes + length <= m_maxWaitingBytes; });
    if (m_stopped) return;
    Command command{type, std::vector<uint8_t>(data, data + (data != nullptr ? length : 0))};
    m_waitingBytes += command.bytes.size();
    m_waiting.push_back(std::move(command));
    if (!m_busy) {
        // Set before the lock is dropped, so the next submit queues behind this command even if
        // the thread has not begun to run.
        m_busy = true;
        if (!m_thread.joinable()) m_thread = std::thread(&CommandLane::run, this);
    }
    m_wake.notify_one();
}

void CommandLane::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopped || !m_waiting.empty(); });
        if (m_stopped) return;
        Command command = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Room is given back before the command runs, so the bytes of the running command are not
        // counted.
        m_waitingBytes -= command.bytes.size();
        m_room.notify_all();
        lock.unlock();
        m_runner(command.type, command.bytes.empty() ? nullptr : command.bytes.data(), command.bytes.size());
        lock.lock();
        // Idle once nothing waits: the next command runs on its submitter again.
        if (m_waiting.empty()) m_busy = false;
    }
}

void CommandLane::stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_waiting.clear();
        m_waitingBytes = 0;
    }
    m_wake.notify_all();
    m_room.notify_all();
    // Joined without the mutex, which run() must take again before it can see m_stopped.
    if (m_thread.joinable()) m_thread.join();
}
