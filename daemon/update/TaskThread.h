#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class EnvManager;

// The scheduler thread: checks each due environment, one after another,
// once a second, until a self-update asks the daemon to stop or its owner
// stops it.
class CTaskThread {
public:
    explicit CTaskThread(EnvManager* manager) : m_pEnvManager(manager) {}
    // Stops the scheduler and waits for it.
    ~CTaskThread();
    CTaskThread(const CTaskThread&) = delete;
    CTaskThread& operator=(const CTaskThread&) = delete;

    // Runs the scheduler on a thread of its own; later calls do nothing.
    void StartUpdateTask();
    // Asks the scheduler to end and waits until it has (a check it runs
    // ends first); no exit notice follows. Safe to call more than once.
    void Stop();
    void firstCheckUpdate() {}

private:
    void ExecuteUpdateTask();

    EnvManager* m_pEnvManager;
    bool m_bStop = false;  // scheduler thread only
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStopRequested = false;  // guarded by m_mutex
    std::thread m_thread;
};
