#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/interfaces/IUpdateManager.h"
#include "daemon/update/EnvUpdate.h"
#include "daemon/update/UpdateTypes.h"

class CTaskThread;
class ICommandProcess;

// The update engine of Wardsvcd: loads the environments from update.ini,
// runs the scheduler, starts requested checks and turns the environments'
// reports into status and error texts for the agent.
class EnvManager : public IUpdateManager, public IUpdateNotify {
public:
    EnvManager();
    // Stops its threads (stop()) before the environments they use go.
    ~EnvManager() override;
    EnvManager(const EnvManager&) = delete;
    EnvManager& operator=(const EnvManager&) = delete;

    // IUpdateManager
    void SetCommandProcess(ICommandProcess* process) override;
    bool getStartFlag() override { return m_bStartFlag; }
    void initialize() override;
    void checkUpdate(const std::string& env, const std::string& siteId, const std::string& userId,
                     const std::string& command) override;
    void cancelInstall(bool cancel) override;
    // Ends the scheduler and waits for it and for every requested check;
    // later requests start nothing.
    void stop() override;

    // IUpdateNotify
    void UpdateNotify(const std::string& env, UPDATE_STATUS status, int cur, int all) override;
    void UpdateError(const std::string& env, UPDATE_STATUS status, const std::string& message) override;

    bool getEvninfo();
    // Loads from `iniPath` instead of update.ini beside the executable.
    bool getEvninfo(const std::string& iniPath);
    EnvUpdate* getEnvObjByStr(const std::string& env);
    EnvUpdate* setCurrentEnv(const std::string& env);
    void GetUpateEnvInfo(std::vector<EnvUpdate*>& out);
    bool notifyWardsvcdMsg();
    bool getIsExitFlag() const { return m_bExitFlag; }
    ICommandProcess* getCommandProcess() const { return m_pCommandProcess; }

    // update.ini beside the daemon executable.
    static std::string UpdateIniPath();

private:
    std::mutex m_listMutex;
    std::vector<EnvUpdate*> m_vecEnvObjs;
    std::atomic<EnvUpdate*> m_pCurrentEnvObj{nullptr};
    std::atomic<bool> m_bNotifyFlag{false};
    bool m_bStartFlag = false;
    CTaskThread* m_pTaskThread = nullptr;
    std::atomic<bool> m_bExitFlag{false};
    std::atomic<bool> m_bCancelFlag{false};
    std::atomic<ICommandProcess*> m_pCommandProcess{nullptr};

    // The threads of requested checks, joined by stop(); finished ones are
    // joined when the next check starts.
    struct CheckThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_threadMutex;
    std::vector<CheckThread> m_checkThreads;
    bool m_bStopped = false;  // guarded by m_threadMutex
};
