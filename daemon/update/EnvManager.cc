#include "EnvManager.h"

#include <stdio.h>

#include <thread>

#include "ICommandProcess.h"
#include "TaskThread.h"
#include "UpdateReports.h"
#include "xlogger/xlogger.h"

#define TAG "EnvManager"

EnvManager::EnvManager() = default;

EnvManager::~EnvManager() {
    std::lock_guard<std::mutex> lock(m_listMutex);
    for (EnvUpdate* env : m_vecEnvObjs) delete env;
    m_vecEnvObjs.clear();
}

void EnvManager::SetCommandProcess(ICommandProcess* process) { m_pCommandProcess = process; }

void EnvManager::initialize() {
    m_bStartFlag = true;
    m_pTaskThread = new CTaskThread(this);
    m_pTaskThread->StartUpdateTask();
}

std::string EnvManager::UpdateIniPath() { return "update.ini"; }

bool EnvManager::getEvninfo() { return getEvninfo(UpdateIniPath()); }

bool EnvManager::getEvninfo(const std::string& iniPath) {
    xinfo2(TAG, "EnvManager::getEvninfo updatePath:%0", iniPath);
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
    std::thread([obj] { obj->CheckUpdates(); }).detach();
}

void EnvManager::cancelInstall(bool cancel) {
    xinfo2(TAG, "cancelInstall ->%0", cancel);
    m_bCancelFlag = true;
}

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
