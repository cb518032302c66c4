#pragma once

class EnvManager;

// The scheduler thread: checks each due environment, one after another,
// once a second, until a self-update asks the daemon to stop.
class CTaskThread {
public:
    explicit CTaskThread(EnvManager* manager) : m_pEnvManager(manager) {}

    // Runs the scheduler on a new detached thread.
    void StartUpdateTask();
    void firstCheckUpdate() {}

private:
    static void StartRoutine(CTaskThread* self);
    void ExecuteUpdateTask();

    EnvManager* m_pEnvManager;
    bool m_bStop = false;
};
