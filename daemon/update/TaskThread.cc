#include "daemon/update/TaskThread.h"

#include <unistd.h>

#include <thread>
#include <vector>

#include "daemon/interfaces/ICommandProcess.h"
#include "daemon/update/EnvManager.h"

void CTaskThread::StartUpdateTask() { std::thread(&CTaskThread::StartRoutine, this).detach(); }

void CTaskThread::StartRoutine(CTaskThread* self) { self->ExecuteUpdateTask(); }

void CTaskThread::ExecuteUpdateTask() {
    m_pEnvManager->getEvninfo();
    std::vector<EnvUpdate*> envs;
    m_pEnvManager->GetUpateEnvInfo(envs);
    while (!m_bStop) {
        for (EnvUpdate* env : envs) {
            if (env->isNeedCheckUpdate()) env->CheckUpdates();
        }
        if (m_pEnvManager->getIsExitFlag()) {
            bool checking = false;
            for (EnvUpdate* env : envs) checking = checking || env->m_bChecking;
            if (!checking) m_bStop = true;
        }
        usleep(1000000);
    }
    if (ICommandProcess* process = m_pEnvManager->getCommandProcess()) process->NotifyProcessExit(0);
}
