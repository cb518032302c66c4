#include "daemon/update/TaskThread.h"

#include <chrono>
#include <vector>

#include "daemon/interfaces/ICommandProcess.h"
#include "daemon/update/EnvManager.h"

CTaskThread::~CTaskThread() { Stop(); }

void CTaskThread::StartUpdateTask() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable() || m_bStopRequested) return;
    m_thread = std::thread([this] { ExecuteUpdateTask(); });
}

void CTaskThread::Stop() {
    std::thread scheduler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopRequested = true;
        scheduler = std::move(m_thread);
    }
    m_wake.notify_all();
    if (!scheduler.joinable()) return;
    // Joining itself would throw; no flow stops the scheduler from its own thread.
    if (scheduler.get_id() == std::this_thread::get_id())
        scheduler.detach();
    else
        scheduler.join();
}

void CTaskThread::ExecuteUpdateTask() {
    m_pEnvManager->getEvninfo();
    std::vector<EnvUpdate*> envs;
    m_pEnvManager->GetUpateEnvInfo(envs);
    auto stopRequested = [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bStopRequested;
    };
    while (!m_bStop) {
        for (EnvUpdate* env : envs) {
            if (stopRequested()) return;
            if (env->isNeedCheckUpdate()) env->CheckUpdates();
        }
        if (m_pEnvManager->getIsExitFlag()) {
            bool checking = false;
            for (EnvUpdate* env : envs) checking = checking || env->m_bChecking;
            if (!checking) m_bStop = true;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_bStopRequested; })) return;
    }
    if (ICommandProcess* process = m_pEnvManager->getCommandProcess()) process->NotifyProcessExit(0);
}
