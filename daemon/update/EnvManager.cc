#include "daemon/update/EnvManager.h"

#include <stdio.h>

#include <thread>

#include "StringConvert.h"
#include "daemon/interfaces/ICommandProcess.h"
#include "daemon/interfaces/InstallLayout.h"
#include "daemon/update/TaskThread.h"
#include "daemon/update/UpdateReports.h"
#include "daemon/util/IniFile.h"
#include "daemon/util/WardSvcFileUtil.h"
#include "xlogger/xlogger.h"

#define TAG "EnvManager"

EnvManager::EnvManager() = default;

EnvManager::~EnvManager() {
    stop();
    delete m_pTaskThread;
    std::lock_guard<std::mutex> lock(m_listMutex);
    for (EnvUpdate* env : m_vecEnvObjs) delete env;
    m_vecEnvObjs.clear();
}

void EnvManager::SetCommandProcess(ICommandProcess* process) { m_pCommandProcess = process; }

void EnvManager::initialize() {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_bStopped || m_pTaskThread != nullptr) return;
    m_bStartFlag = true;
    m_pTaskThread = new CTaskThread(this);
    m_pTaskThread->StartUpdateTask();
}

void EnvManager::stop() {
    CTaskThread* scheduler;
    std::vector<CheckThread> checks;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_bStopped = true;
        scheduler = m_pTaskThread;
        checks.swap(m_checkThreads);
    }
    // Outside the lock: a check that ends may report, and a report handler may ask for a check.
    if (scheduler != nullptr) scheduler->Stop();
    for (CheckThread& check : checks) {
        if (check.thread.get_id() == std::this_thread::get_id())
            check.thread.detach();  // stopped from a report of that very check
        else
            check.thread.join();
    }
}

std::string EnvManager::UpdateIniPath() {
    std::wstring folder;
    WardSvc::FileUtil::ProcessPath(folder);
    return yb::StringConvert::ToUTF8Str(folder) + "/" + WardSvc::Layout::kSettingsFile;
}

bool EnvManager::getEvninfo() { return getEvninfo(UpdateIniPath()); }

bool EnvManager::getEvninfo(const std::string& iniPath) {
    IniFile ini(iniPath);
    xinfo2(TAG, "EnvManager::getEvninfo updatePath:%0", iniPath);
    ini.setSection("General");
    int envCount = ini.readInt("envCount", 0);
    std::string currentEnv = ini.readStr("currentEnv", "d");
    // The archive hosts serve every environment; an empty one is not tried.
    std::string primaryHost = ini.readStr("primaryDownloadHost", "");
    std::string fallbackHost = ini.readStr("fallbackDownloadHost", "");
    xinfo2(TAG, "EnvManager::getEvninfo envCount:%0", envCount);

    std::vector<EnvUpdate*> envs;
    for (int i = 0; i < envCount; ++i) {
        ini.setSection("env" + std::to_string(i));
        EnvUpdate* env = new EnvUpdate();
        EnvInfo& info = env->m_envInfo;
        info.strProductId = ini.readStr("dru_p", "");
        info.strA = ini.readStr("a", "");
        info.strSite = ini.readStr("site", "");
        info.strSkin = ini.readStr("skin", "");
        info.strCt = ini.readStr("ct", "");
        info.strCheckUrl = ini.readStr("checkUrl", "");
        info.strCheckPort = ini.readStr("checkPort", "");
        info.strDownUrl = ini.readStr("downUrl", "");
        info.strDownPort = ini.readStr("downPort", "");
        info.strTempPath = ini.readStr("tmpPath", "");
        info.strStorePath = ini.readStr("storePath", "");
        info.nCheckTimeout = ini.readInt("checkTimeout", 0);
        info.nDownTimeout = ini.readInt("downTimeout", 0);
        info.nDownZipTimeout = ini.readInt("downZipTimeout", 0);
        info.strPrimaryDownloadHost = primaryHost;
        info.strFallbackDownloadHost = fallbackHost;
        env->m_pEnvManager = this;
        xinfo2(TAG, "EnvManager::getEvninfo strStorePath:%0", info.strStorePath);
        xinfo2(TAG, "EnvManager::getEvninfo strStorePath:%0 env:%1", info.strStorePath, info.strProductId);
        envs.push_back(env);
    }
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_vecEnvObjs.insert(m_vecEnvObjs.end(), envs.begin(), envs.end());
    }
    m_pCurrentEnvObj = getEnvObjByStr(currentEnv);
    return true;
}

EnvUpdate* EnvManager::getEnvObjByStr(const std::string& env) {
    std::lock_guard<std::mutex> lock(m_listMutex);
    for (EnvUpdate* obj : m_vecEnvObjs) {
        if (obj->m_envInfo.strProductId == env) return obj;
    }
    return nullptr;
}

EnvUpdate* EnvManager::setCurrentEnv(const std::string& env) {
    m_pCurrentEnvObj = getEnvObjByStr(env);
    return m_pCurrentEnvObj;
}

void EnvManager::GetUpateEnvInfo(std::vector<EnvUpdate*>& out) {
    std::lock_guard<std::mutex> lock(m_listMutex);
    out = m_vecEnvObjs;
}

bool EnvManager::notifyWardsvcdMsg() {
    if (ICommandProcess* process = m_pCommandProcess) process->UpdateProcess(0, "");
    return true;
}

void EnvManager::checkUpdate(const std::string& env, const std::string& siteId, const std::string& userId,
                             const std::string& command) {
    xinfo2(TAG, "checkUpdate strEnv ->%0 strVornCommand ->%1", env, command);
    m_bNotifyFlag = true;
    m_bCancelFlag = false;
    EnvUpdate* obj = getEnvObjByStr(env);
    m_pCurrentEnvObj = obj;
    char pointer[32];
    snprintf(pointer, sizeof pointer, "0x%llx",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(obj)));
    xinfo2(TAG, "m_pCurrentEnvObj -> %0", pointer);
    if (obj == nullptr) return;
    obj->SetRequest(siteId, userId, command);
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_bStopped) return;
    for (auto it = m_checkThreads.begin(); it != m_checkThreads.end();) {
        if (*it->done) {
            it->thread.join();
            it = m_checkThreads.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_checkThreads.push_back({std::thread([obj, done] {
                                  obj->CheckUpdates();
                                  *done = true;
                              }),
                              done});
}

void EnvManager::cancelInstall(bool cancel) {
    xinfo2(TAG, "cancelInstall ->%0", cancel);
    m_bCancelFlag = true;
}

// The install and the restart run from inside this report callback, as the
// design has them: the report of a complete store (3) arrives on the update
// thread that filled the store, so the install follows at once on that thread,
// with no second hand-off and no window in which another check could start.
// The install's own reports (5, then 6, whose handling below starts the copy
// script and marks the daemon to exit) come from inside this call, while the
// notify flag is still set; so the agent sees 5 and 6 before the 3 that led to
// them. The flag is cleared only after the install.
void EnvManager::UpdateNotify(const std::string& env, UPDATE_STATUS status, int cur, int all) {
    EnvUpdate* current = m_pCurrentEnvObj;
    if (!m_bNotifyFlag || current == nullptr || env != current->m_envInfo.strProductId) return;
    if (status == US_NEWEST_VERSION) {
        xinfo2(TAG, "EnvManager::EnvManager  US_NEED_RESTART  || US_NEWEST_VERSION ");
        m_bNotifyFlag = false;
    } else if (status == US_INSTALLSTOREEND) {
        xinfo2(TAG, "EnvManager::EnvManager US_INSTALLSTOREEND Cancel ->%0", m_bCancelFlag.load());
        if (m_bCancelFlag) {
            m_bCancelFlag = false;
            m_bNotifyFlag = false;
            status = US_CANCELLED;
        } else {
            current->installByStorePathPro();
            m_bNotifyFlag = false;
        }
    }
    std::string text = MakeUpdateStatusText(status, cur, all);
    xinfo2(TAG, "EnvManager::EnvManager  command:%0", text);
    if (ICommandProcess* process = m_pCommandProcess) process->UpdateProcess(0, text);
    if (status == US_NEED_RESTART) {
        current->UpdateAndRestartWardsvcd();
        m_bExitFlag = true;
        xinfo2(TAG, "EnvManager::EnvManager  US_NEED_RESTART");
        m_bNotifyFlag = false;
    }
}

void EnvManager::UpdateError(const std::string& env, UPDATE_STATUS status, const std::string& message) {
    EnvUpdate* current = m_pCurrentEnvObj;
    if (!m_bNotifyFlag || current == nullptr || env != current->m_envInfo.strProductId) return;
    std::string text = MakeUpdateErrorText(status, message);
    if (ICommandProcess* process = m_pCommandProcess) {
        process->UpdateError(0, text);
        m_bNotifyFlag = false;
    }
}
