#pragma once

#include <stdint.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/update/UpdateTime.h"
#include "daemon/update/UpdateTypes.h"

class EnvUpdate;

// Holder objects of an environment; no flow starts them.
class CUpdateThread {
public:
    explicit CUpdateThread(EnvUpdate* env) : m_pEnvUpdate(env) {}
    void run();

private:
    EnvUpdate* m_pEnvUpdate;
};

class CInstallThread {
public:
    explicit CInstallThread(EnvUpdate* env) : m_pEnvUpdate(env) {}
    void run();

private:
    EnvUpdate* m_pEnvUpdate;
};

// One update environment: its settings, its schedule and one check, download
// and install at a time (claimed through m_bChecking / m_bInstalling).
class EnvUpdate {
public:
    EnvUpdate();
    ~EnvUpdate();
    EnvUpdate(const EnvUpdate&) = delete;
    EnvUpdate& operator=(const EnvUpdate&) = delete;

    // Scheduling.
    void initialize() {}
    bool isNeedCheckUpdate();
    bool CheckUpdates();
    void CheckUpdatesByThread();
    bool isChecking() const { return m_bChecking; }
    bool isInstalling() const { return m_bInstalling; }
    const std::string& GetUpdateInfo() const { return m_envInfo.strProductId; }
    void updateCheckTime();
    void updateCheckTryTime();
    void run();
    void installByStorePath();

    // Check and manifest.
    bool CheckUpdatesPro();
    std::string getConfigXmlFullPathName(const std::string& base);
    std::string readXmlVersion(const std::string& path);
    std::string makeCheckUpdateUrl();
    bool DownloadConfigXml(const std::string& url);
    bool ParseConfigXml(std::vector<UpdateFileInfo>& list, const std::string& path, bool collectPaths);
    bool GetUpdateFiles(const std::vector<UpdateFileInfo>& newList,
                        const std::vector<UpdateFileInfo>& oldList);
    void clearTempPath();
    void initStorePathFromInstallPath();

    // Download and unpack.
    bool DownloadPro();
    std::string makeDownloadUrl();
    std::string makeZipDownloadUrl(const std::string& archivePath);
    bool UnCompressZipFile(const std::string& archive, const std::string& folder);

    // Install and self-update.
    bool installByStorePathPro();
    // False when a listed file could not be placed (missing source, unsafe path).
    bool InstallFilesToPath(const std::vector<UpdateFileInfo>& list, const std::string& src,
                            const std::string& dst, bool unused, bool install);
    void DeleteInvalidFils(const std::string& root);
    void GetDirFileName(const std::string& folder, std::vector<std::wstring>& list);
    void CopyMirvapp(std::string src, std::string dst);
    bool UpdateAndRestartWardsvcd();
    void CopyWardsvcd(std::string src, std::string dst);
    void startDetached(const std::string& unused, const std::string& src, const std::string& dst);
    void StartVornRoute();
    void SetVornCommand(const std::string& command);
    bool CheckAndCreateWardsvcdCopyFile(const std::string&) { return true; }

    // Requested-check parameters, written by EnvManager::checkUpdate.
    void SetRequest(const std::string& siteId, const std::string& userId, const std::string& command);

    // The install root "/Library/Application Support/Fenwrel/VornApp" under the current root.
    static std::string InstallRoot();

    std::atomic<bool> m_bChecking{false};
    std::atomic<bool> m_bInstalling{false};
    std::atomic<bool> m_bNeedUpdateFlag{true};
    UpdateTime m_updateTime;
    int32_t m_nCheckFailCount = 0;
    EnvInfo m_envInfo;
    CUpdateThread* m_pUpdateThread;
    CInstallThread* m_pInstallThread;
    IUpdateNotify* m_pEnvManager = nullptr;
    std::vector<UpdateFileInfo> m_vecUpgredeFiles;
    std::vector<std::wstring> m_vecConfigFiles;
    std::string m_strWardsvcdSrc, m_strWardsvcdDst;
    std::string m_strMirvappSrc, m_strMirvappDst;
    std::string m_strZipFileName;
    int32_t m_uAddFileCount = 0;

private:
    void notify(UPDATE_STATUS status, int cur, int all);
    void error(UPDATE_STATUS status, const std::string& message);
    // Moves the listed files from `src` (the unpack folder) to the same
    // relative paths under `dst` (the store); false when one could not be placed.
    bool MoveFilesToPath(const std::vector<UpdateFileInfo>& list, const std::string& src,
                         const std::string& dst);
    // Checks every changed file in `folder` against its manifest entry
    // (presence, size, checksum); false rejects the update.
    bool VerifyUnpackedFiles();

    // What the last unpack found of each changed file, by normalised
    // relative path: true when its size and checksum matched.
    std::map<std::string, bool> m_unpackedFiles;

    // The claim: m_bChecking or m_bInstalling set under m_claimMutex by the
    // thread that then owns it. An install inside a check runs on the check's
    // claim; an install on its own takes one.
    bool TakeClaim(std::atomic<bool>& flag);
    bool HoldsClaim();
    void ReleaseClaim(std::atomic<bool>& flag);
    std::mutex m_claimMutex;
    std::thread::id m_claimOwner;

    std::mutex m_requestMutex;  // guards the three request fields below
    std::string m_strSiteId = "0";
    std::string m_strUserId = "0";
    std::string m_strVornCommand;
};
