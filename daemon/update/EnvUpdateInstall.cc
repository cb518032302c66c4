// Install of the store into the install root, stale-file removal and the
// self-update of the agent and the daemon.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "FileUtil.h"
#include "StringConvert.h"
#include "daemon/interfaces/InstallLayout.h"
#include "daemon/update/CopyScripts.h"
#include "daemon/update/EnvUpdate.h"
#include "daemon/update/FilePlacement.h"
#include "daemon/update/ProcessRunner.h"
#include "daemon/update/SafePath.h"
#include "daemon/util/WardSvcFileUtil.h"
#include "system_path.h"
#include "xlogger/xlogger.h"

#define TAG "EnvUpdate"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& text) { return yb::StringConvert::FromUTF8Str(text); }
std::string Utf8(const std::wstring& text) { return yb::StringConvert::ToUTF8Str(text); }

bool Compare(const std::wstring& a, const std::wstring& b) { return a < b; }

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Nothing installed is world-writable: executables 0755, other files 0644.
mode_t InstalledMode(const std::string& source) {
    struct stat st;
    bool executable = stat(source.c_str(), &st) == 0 && (st.st_mode & 0111) != 0;
    return executable ? 0755 : 0644;
}

// The folder that holds `destination`, made when missing; 0755 as every
// folder the engine makes.
void MakeParentFolder(const std::string& destination) {
    std::string parent = destination.substr(0, destination.rfind('/'));
    struct stat st;
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        FileUtil::CreateFolderRecursively(Wide(parent));
    chmod(parent.c_str(), 0755);
}

// Root's files: written afresh (an old file or link at the path is removed
// first, never followed), owned by root when the daemon runs as root.
bool WriteRootFile(const std::string& path, const std::string& text, mode_t mode) {
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (geteuid() == 0 && fchown(fd, 0, 0) != 0) ok = false;
    fchmod(fd, mode);
    return close(fd) == 0 && ok;
}

namespace Layout = WardSvc::Layout;

const char* const kSparedFiles[] = {Layout::kHomeFile, Layout::kUserFile, Layout::kCommandFile,
                                    Layout::kAgentCopyScript, Layout::kDaemonCopyScript};

std::string LauncherLink() { return Layout::InstallPath(Layout::kLauncherBundle); }

// Install-root files that are written in place, not replaced whole: some of
// the daemon's state files (by others, or appended to), and the agent's files
// and the daemon executable, which the copy scripts write over.
bool WrittenInPlace(const std::string& path) {
    if (path.find("Mirvapp") != std::string::npos || path.find("/Wardsvcd") != std::string::npos) return true;
    for (const char* name : kSparedFiles) {
        if (path == Layout::InstallPath(name)) return true;
    }
    return false;
}

}  // namespace

bool EnvUpdate::installByStorePathPro() {
    // Inside a check (its status 3) the install runs on the check's claim;
    // on its own it takes the claim, and gives up when another holds it.
    const bool ownClaim = !HoldsClaim();
    if (ownClaim && !TakeClaim(m_bInstalling)) {
        xinfo2(TAG, "EnvUpdate::installByStorePathPro busy, Env:%0", m_envInfo.strProductId);
        return false;
    }
    struct Installing {
        EnvUpdate& env;
        bool ownClaim;
        ~Installing() {
            if (ownClaim)
                env.ReleaseClaim(env.m_bInstalling);
            else
                env.m_bInstalling = false;
        }
    } installing{*this, ownClaim};
    if (!ownClaim) m_bInstalling = true;

    const std::string& env = m_envInfo.strProductId;
    xinfo2(TAG, "EnvUpdate::installByStorePathPro Enter.");
    std::vector<UpdateFileInfo> installList, storeList;
    std::string installXml = getConfigXmlFullPathName(InstallRoot());
    std::string storeXml = getConfigXmlFullPathName(m_envInfo.strStorePath);
    if (!ParseConfigXml(installList, installXml, false))
        xinfo2(TAG, "EnvUpdate::installByStorePathPro Enter.ERROR:ParseConfigXml of install path:%0 Env:%1",
               installXml, env);
    if (!ParseConfigXml(storeList, storeXml, false))
        xinfo2(TAG, "EnvUpdate::installByStorePathPro Enter.ERROR:ParseConfigXml of store path:%0 Env:%1",
               storeXml, env);
    if (storeList.empty()) {
        xinfo2(TAG,
               "EnvUpdate::installByStorePathPro,store path is empty, so copy install files back to store "
               "path:%0  Env:%1",
               m_envInfo.strStorePath, env);
        initStorePathFromInstallPath();
        notify(US_NEWEST_VERSION, 100, 100);
        return true;
    }
    GetUpdateFiles(storeList, installList);
    xinfo2(TAG, "m_uAddFileCountr is:%0", m_uAddFileCount);
    if (m_uAddFileCount == 0) {
        xinfo2(TAG, "EnvUpdate::installByStorePathPro,no need to copy files:%0", env);
        notify(US_NEWEST_VERSION, 100, 100);
        return false;
    }
    // The whole update or nothing: every path must stay inside its roots and
    // every changed file must be in the store before anything is replaced.
    if (const UpdateFileInfo* file = FirstPathOutsideRoot(storeList)) {
        xerror2(TAG, "EnvUpdate::installByStorePathPro unsafe path in store Config.xml:%0 Env:%1", file->path,
                env);
        error(US_INSTALLFILESEND, "EnvUpdate::installByStorePathPro ERROR. unsafe path");
        return false;
    }
    for (const UpdateFileInfo& file : m_vecUpgredeFiles) {
        if (!file.deleteFlag && !NamesNoFile(file) &&
            !IsRegularFile(JoinInsideRoot(m_envInfo.strStorePath, file.path))) {
            xerror2(TAG, "EnvUpdate::installByStorePathPro store file missing:%0 Env:%1", file.path, env);
            error(US_INSTALLFILESEND, "EnvUpdate::installByStorePathPro ERROR. store file missing");
            return false;
        }
    }
    InstallFilesToPath(m_vecUpgredeFiles, m_envInfo.strStorePath, InstallRoot(), false, true);
    xinfo2(TAG, "EnvUpdate::installByStorePathPro,install succ, copy Config.xml,env:%0", env);
    CopyOrRemove(storeXml, installXml, 0644);
    notify(US_NEED_RESTART, 100, 100);
    return true;
}

bool EnvUpdate::MoveFilesToPath(const std::vector<UpdateFileInfo>& list, const std::string& src,
                                const std::string& dst) {
    if (const UpdateFileInfo* file = FirstPathOutsideRoot(list)) {
        xerror2(TAG, "EnvUpdate::MoveFilesToPath refused path:%0", file->path);
        return false;
    }
    FileUtil::CreateFolderRecursively(Wide(dst));
    bool ok = true;
    for (const UpdateFileInfo& file : list) {
        if (NamesNoFile(file)) continue;
        std::string destination = JoinInsideRoot(dst, file.path);
        if (file.deleteFlag) {
            WardSvc::FileUtil::DeleteFileEx(Wide(destination));
            continue;
        }
        MakeParentFolder(destination);
        if (!MoveIntoPlace(JoinInsideRoot(src, file.path), destination)) {
            xerror2(TAG, "EnvUpdate::MoveFilesToPath cannot place:%0 error:%1", destination, strerror(errno));
            ok = false;
        }
    }
    return ok;
}

bool EnvUpdate::InstallFilesToPath(const std::vector<UpdateFileInfo>& list, const std::string& src,
                                   const std::string& dst, bool, bool install) {
    if (const UpdateFileInfo* file = FirstPathOutsideRoot(list)) {
        xerror2(TAG, "EnvUpdate::InstallFilesToPath refused path:%0", file->path);
        return false;
    }
    if (install) {
        m_strWardsvcdSrc.clear();
        m_strWardsvcdDst.clear();
        m_strMirvappSrc.clear();
        m_strMirvappDst.clear();
        std::error_code ec;
        fs::remove_all(LauncherLink(), ec);
        xinfo2(TAG, "EnvUpdate::InstallFilesToPath DELE_VORN_SOFT_LINK:%0", LauncherLink());
    }
    FileUtil::CreateFolderRecursively(Wide(dst));
    bool ok = true;
    for (const UpdateFileInfo& file : list) {
        if (NamesNoFile(file)) continue;
        std::string source = JoinInsideRoot(src, file.path);
        std::string destination = JoinInsideRoot(dst, file.path);
        if (file.deleteFlag) {
            WardSvc::FileUtil::DeleteFileEx(Wide(destination));
            xinfo2(TAG, "EnvUpdate::InstallFilesToPath,env:%0  delete file dst path:%1",
                   m_envInfo.strProductId, destination);
            continue;
        }
        MakeParentFolder(destination);
        // A missing source keeps the destination as it is.
        if (!IsRegularFile(source)) {
            xerror2(TAG, "EnvUpdate::InstallFilesToPath source missing:%0", source);
            ok = false;
            continue;
        }
        if (install) {
            xinfo2(TAG, "EnvUpdate::InstallFilesToPath fileList :%0", file.path);
            if (destination.find("Mirvapp") != std::string::npos) {
                m_strMirvappSrc = source;
                m_strMirvappDst = destination;
                CopyMirvapp(source, destination);
                continue;
            }
            if (destination.find("/Wardsvcd") != std::string::npos) {
                m_strWardsvcdSrc = source;
                m_strWardsvcdDst = destination;
                continue;
            }
        }
        // The store and the install root share a file rather than hold two
        // copies: the engine only ever replaces either whole. A file that is
        // written in place in the install root gets a copy of its own.
        const mode_t mode = InstalledMode(source);
        const bool placed = WrittenInPlace(install ? destination : source)
                                ? CopyIntoPlace(source, destination, mode)
                                : ShareIntoPlace(source, destination, mode);
        if (!placed) {
            xerror2(TAG, "EnvUpdate::InstallFilesToPath cannot place:%0 error:%1", destination,
                    strerror(errno));
            ok = false;
        }
    }
    if (install) {
        std::string uninstaller = InstallRoot() + "/uninstallVornApp.app";
        std::error_code ec;
        if (fs::exists(uninstaller, ec)) {
            fs::path target = fs::path(system_path("/Applications")) / "uninstallVornApp.app";
            fs::copy(uninstaller, target,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing |
                         fs::copy_options::copy_symlinks,
                     ec);
        }
        DeleteInvalidFils(dst);
        fs::create_symlink(InstallRoot() + "/VornRoute.app", LauncherLink(), ec);
        notify(US_INSTALLFILESEND, 100, 100);
        xinfo2(TAG, "EnvUpdate::InstallFilesToPath CREATE_VORN_SOFT_LINK:%0", LauncherLink());
    }
    xinfo2(TAG, "EnvUpdate::InstallFilesToPath End, env:%0 Copy fileSize:%1", m_envInfo.strProductId,
           static_cast<unsigned long>(list.size()));
    return ok;
}

void EnvUpdate::GetDirFileName(const std::string& folder, std::vector<std::wstring>& list) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code statEc;
        if (fs::is_regular_file(it->path(), statEc)) list.push_back(Wide(it->path().string()));
    }
}

void EnvUpdate::DeleteInvalidFils(const std::string& root) {
    std::vector<std::wstring> onDisk;
    GetDirFileName(root, onDisk);
    std::sort(onDisk.begin(), onDisk.end(), Compare);
    std::vector<UpdateFileInfo> storeList;
    ParseConfigXml(storeList, getConfigXmlFullPathName(m_envInfo.strStorePath), true);
    // The collected paths are normalised the way the copy placed them.
    std::vector<std::wstring> listed;
    for (const std::wstring& path : m_vecConfigFiles) {
        std::string full = Utf8(path);
        std::string rootText = InstallRoot();
        std::string joined = full.compare(0, rootText.size(), rootText) == 0
                                 ? JoinInsideRoot(rootText, full.substr(rootText.size()))
                                 : full;
        listed.push_back(Wide(joined));
    }
    std::sort(listed.begin(), listed.end(), Compare);
    std::vector<std::wstring> stale;
    std::set_difference(onDisk.begin(), onDisk.end(), listed.begin(), listed.end(), std::back_inserter(stale),
                        Compare);

    std::set<std::string> spared;
    for (const char* name : kSparedFiles) spared.insert(root + "/" + name);
    for (const std::wstring& wide : stale) {
        std::string path = Utf8(wide);
        xinfo2(TAG, "EnvUpdate::DeleteInvalidFils strPath:%0", path);
        size_t at = path.find("UninstallVornApp");
        if (at != std::string::npos) {
            xinfo2(TAG, "EnvUpdate::DeleteInvalidFils  UninstallVornApp strPath:%0 ,ret=%1", path,
                   static_cast<unsigned long>(at));
            continue;
        }
        // The daemon's own state files and scripts are no stale files.
        if (spared.count(path) != 0) continue;
        WardSvc::FileUtil::DeleteFileEx(wide);
        // Emptied folders go, up to but never including the root.
        std::string current = path;
        for (;;) {
            size_t slash = current.rfind('/');
            if (slash == std::string::npos) break;
            current = current.substr(0, slash);
            if (current.size() <= root.size()) break;
            std::vector<std::wstring> remaining;
            std::error_code ec;
            if (!fs::is_directory(current, ec)) break;
            fs::directory_iterator probe(current, ec);
            if (ec) break;  // an unlistable folder counts as not empty
            GetDirFileName(current, remaining);
            if (!remaining.empty()) break;
            FileUtil::RemoveFolder(Wide(current));
        }
    }
}

void EnvUpdate::CopyMirvapp(std::string src, std::string dst) {
    if (src.empty() || dst.empty()) return;
    std::string script = Layout::InstallPath(Layout::kAgentCopyScript);
    if (!WriteRootFile(script, kMirvappCopyScript, 0755)) {
        xerror2(TAG, "EnvUpdate::CopyMirvapp cannot write:%0", script);
        return;
    }
    std::vector<std::string> argv = {"/bin/sh",
                                     script,
                                     Layout::InstallPath(Layout::kUserFile),
                                     src,
                                     dst,
                                     Layout::CopyLogPath("mirvappCopy.log"),
                                     Layout::AgentPlistPath(),
                                     Layout::InstallPath(Layout::kAgentPlistName)};
    int ret = RunProgramAndWait(argv);
    std::string command;
    for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
    xinfo2(TAG, "EnvUpdate::CopyMirvapp,strCommand: %0 .ret:%1", command, ret);
}

bool EnvUpdate::UpdateAndRestartWardsvcd() {
    if (!m_strMirvappSrc.empty() && !m_strMirvappDst.empty()) StartVornRoute();
    if (!m_strWardsvcdSrc.empty() && !m_strWardsvcdDst.empty()) {
        CopyWardsvcd(m_strWardsvcdSrc, m_strWardsvcdDst);
        xinfo2(TAG, "EnvUpdate::UpdateAndRestartWardsvcd,m_strWardsvcdSrc:%0  .m_strWardsvcdDst:%1",
               m_strWardsvcdSrc, m_strWardsvcdDst);
        return true;
    }
    xinfo2(TAG, "EnvUpdate::UpdateAndRestartWardsvcd m_strWardsvcdSrc.empty() || m_strWardsvcdDst.empty()");
    return false;
}

void EnvUpdate::StartVornRoute() {
    std::string command;
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        command = m_strVornCommand;
    }
    std::string path = Layout::InstallPath(Layout::kCommandFile);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct stat st;
    // Only a regular file is appended to; it stays root's and not world-writable.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (write(fd, command.data(), command.size()) < 0)
            xerror2(TAG, "EnvUpdate::StartVornRoute write failed");
        if (geteuid() == 0 && fchown(fd, 0, 0) != 0) xerror2(TAG, "EnvUpdate::StartVornRoute chown failed");
        fchmod(fd, 0644);
    }
    close(fd);
}

void EnvUpdate::CopyWardsvcd(std::string src, std::string dst) {
    // A copy of its own: the daemon's copy script writes it again in place.
    FileUtil::CreateFolderRecursively(Wide(dst.substr(0, dst.rfind('/'))));
    if (!CopyIntoPlace(src, dst, InstalledMode(src)))
        xerror2(TAG, "EnvUpdate::CopyWardsvcd cannot place:%0 error:%1", dst, strerror(errno));
    xinfo2(TAG, "EnvUpdate::CopyWardsvcd, %0", src);
    startDetached("", src, dst);
}

void EnvUpdate::startDetached(const std::string&, const std::string& src, const std::string& dst) {
    std::string script = Layout::InstallPath(Layout::kDaemonCopyScript);
    if (!WriteRootFile(script, kWardsvcdCopyScript, 0755)) {
        xerror2(TAG, "Mirvapp::startDetached cannot write:%0", script);
        return;
    }
    xinfo2(TAG, "Mirvapp::startDetached,  srcFile:%0 desFile:%1", src, dst);
    std::vector<std::string> argv = {"sh",
                                     script,
                                     src,
                                     dst,
                                     Layout::CopyLogPath("wardsvcdCopy.log"),
                                     Layout::DaemonPlistPath(),
                                     Layout::InstallPath(Layout::kDaemonPlistName),
                                     Layout::InstallPath(Layout::kUserFile),
                                     Layout::AgentPlistPath(),
                                     Layout::InstallPath(Layout::kCommandFile),
                                     LauncherLink()};
    // A session of its own (setsid), so that the script outlives the daemon it
    // unloads; spawned rather than forked, since the daemon has many threads.
    pid_t pid = 0;
    int ret = SpawnProgram("/bin/sh", argv, true, pid);
    xinfo2(TAG, "Mirvapp::startDetached, fork:%0", static_cast<int>(pid));
    if (ret != 0) {
        xinfo2(TAG, "Mirvapp::startDetached, fork error");
        xinfo2(TAG, "Mirvapp::startDetached, execv error:%0 ,strerror ->%1", ret, strerror(ret));
    }
}
