#include "daemon/update/EnvUpdate.h"

#include <thread>

#include "daemon/interfaces/InstallLayout.h"
#include "system_path.h"
#include "xlogger/xlogger.h"

#define TAG "EnvUpdate"

void CUpdateThread::run() {
    EnvUpdate* env = m_pEnvUpdate;
    std::thread([env] { env->CheckUpdatesByThread(); }).detach();
}

void CInstallThread::run() {
    EnvUpdate* env = m_pEnvUpdate;
    std::thread([env] { env->installByStorePathPro(); }).detach();
}

EnvUpdate::EnvUpdate()
    : m_pUpdateThread(new CUpdateThread(this)), m_pInstallThread(new CInstallThread(this)) {}

EnvUpdate::~EnvUpdate() {
    delete m_pUpdateThread;
    delete m_pInstallThread;
}

std::string EnvUpdate::InstallRoot() { return WardSvc::Layout::InstallRoot(); }

void EnvUpdate::notify(UPDATE_STATUS status, int cur, int all) {
    if (m_pEnvManager != nullptr) m_pEnvManager->UpdateNotify(m_envInfo.strProductId, status, cur, all);
}

void EnvUpdate::error(UPDATE_STATUS status, const std::string& message) {
    if (m_pEnvManager != nullptr) m_pEnvManager->UpdateError(m_envInfo.strProductId, status, message);
}

bool EnvUpdate::isNeedCheckUpdate() {
    if (m_bChecking) return false;
    if (m_updateTime.IsArrivedUpdateTime()) {
        if (m_nCheckFailCount > 0) m_nCheckFailCount = 0;
        return true;
    }
    return m_nCheckFailCount >= 1 && m_nCheckFailCount <= 5;
}

bool EnvUpdate::CheckUpdates() {
    xinfo2(TAG, "isChecking() ->%0 isInstalling() ->%1", m_bChecking.load(), m_bInstalling.load());
    // One claim for checking and installing, held from the start of the check
    // until after the install its status 3 runs: a check never starts while
    // either runs, and only the owner releases it.
    if (!TakeClaim(m_bChecking)) return false;
    CheckUpdatesByThread();
    ReleaseClaim(m_bChecking);
    return true;
}

bool EnvUpdate::TakeClaim(std::atomic<bool>& flag) {
    std::lock_guard<std::mutex> lock(m_claimMutex);
    if (m_bChecking || m_bInstalling) return false;
    flag = true;
    m_claimOwner = std::this_thread::get_id();
    return true;
}

bool EnvUpdate::HoldsClaim() {
    std::lock_guard<std::mutex> lock(m_claimMutex);
    return (m_bChecking || m_bInstalling) && m_claimOwner == std::this_thread::get_id();
}

void EnvUpdate::ReleaseClaim(std::atomic<bool>& flag) {
    std::lock_guard<std::mutex> lock(m_claimMutex);
    flag = false;
    if (!m_bChecking && !m_bInstalling) m_claimOwner = std::thread::id();
}

void EnvUpdate::CheckUpdatesByThread() {
    bool ok = CheckUpdatesPro();
    m_updateTime.InitNextTime();
    if (!ok) {
        ++m_nCheckFailCount;
    } else if (m_nCheckFailCount > 0) {
        m_nCheckFailCount = 0;
    }
}

void EnvUpdate::updateCheckTime() {
    m_updateTime.InitNextTime();
    m_nCheckFailCount = 0;
}

void EnvUpdate::updateCheckTryTime() {
    m_updateTime.InitNextTime();
    ++m_nCheckFailCount;
}

void EnvUpdate::run() { m_pUpdateThread->run(); }

void EnvUpdate::installByStorePath() { m_pInstallThread->run(); }

void EnvUpdate::SetVornCommand(const std::string& command) {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_strVornCommand = command;
}

void EnvUpdate::SetRequest(const std::string& siteId, const std::string& userId, const std::string& command) {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_strSiteId = siteId;
    m_strUserId = userId;
    m_strVornCommand = command;
}
