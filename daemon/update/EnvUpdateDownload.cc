// Download of the changed files as one archive, its unpack and the store.
#include <minizip/unzip.h>
#include <stdio.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "FileUtil.h"
#include "StringConvert.h"
#include "daemon/update/ArchiveAnswer.h"
#include "daemon/update/ArchiveUnpack.h"
#include "daemon/update/EnvUpdate.h"
#include "daemon/update/FilePlacement.h"
#include "daemon/update/ReleaseBounds.h"
#include "daemon/update/SafePath.h"
#include "daemon/update/ZipReader.h"
#include "daemon/util/HttpClient.h"
#include "xlogger/xlogger.h"

#define TAG "EnvUpdate"

namespace {

std::wstring Wide(const std::string& text) { return yb::StringConvert::FromUTF8Str(text); }

// Files whose names the unpack holds at once.
constexpr std::size_t kUnpackBatchFiles = 512;

}  // namespace

std::string EnvUpdate::makeDownloadUrl() {
    const EnvInfo& info = m_envInfo;
    xinfo2(TAG, "EnvUpdate::makeDownloadUrl strDownUrl:%0", info.strDownUrl);
    if (info.strDownUrl.empty()) return "";
    std::string base = (info.strDownPort.empty() || info.strDownPort == "80") ? info.strDownUrl : "";
    if (!info.strProductId.empty()) base += "?dru_p=" + info.strProductId;
    return base;
}

std::string EnvUpdate::makeZipDownloadUrl(const std::string& archivePath) {
    const EnvInfo& info = m_envInfo;
    if (info.strDownUrl.find("//") == std::string::npos) return "";
    std::string url = info.strDownUrl;
    if (!info.strDownPort.empty()) url += ":" + info.strDownPort;
    return url + archivePath;
}

bool EnvUpdate::DownloadPro() {
    const std::string& env = m_envInfo.strProductId;
    xinfo2(TAG, "EnvUpdate::DownloadPro begin.Env:%0", env);
    notify(US_DOWNLOADING, 0, 20);
    if (m_vecUpgredeFiles.empty()) {
        xinfo2(TAG,
               "EnvUpdate::DownloadPro. 0==m_vecUpgredeFiles.size(), so no need to download update files.");
        initStorePathFromInstallPath();
        notify(US_INSTALLSTOREEND, 100, 100);
        return true;
    }
    std::string downUrl = makeDownloadUrl();
    xinfo2(TAG, "EnvUpdate::DownloadPro. makeDownloadUrl.strDownUrl:%0", downUrl);
    if (downUrl.empty()) {
        xinfo2(TAG, "EnvUpdate::DownloadPro.DownloadPro ERROR! strDownUrl.length()<=0");
        error(US_DOWNLOADING, "EnvUpdate DownloadPro.DownloadPro ERROR! strDownUrl is empty");
        return false;
    }

    std::string body = "f=";
    bool first = true;
    for (const UpdateFileInfo& file : m_vecUpgredeFiles) {
        if (file.deleteFlag) continue;
        if (!first) body += ",";
        body += file.path + ":" + file.version;
        first = false;
    }
    std::string response;
    int ret = CHttpClient().Post(downUrl, body, response);
    xinfo2(TAG, "EnvUpdate::DownloadPro. strResp:%0", response);
    if (ret != 0 || response.empty()) {
        xinfo2(TAG, "EnvUpdate::DownloadPro. ret:%0 , strResp->%1", ret, response);
        error(US_DOWNLOADING, "EnvUpdate::DownloadPro. http1.Post Error");
        return false;
    }
    if (!NamesArchive(response)) {
        xinfo2(TAG, "EnvUpdate::DownloadPro. No X-Vorn-File-Path, strResp:%0", response);
        error(US_DOWNLOADING, "EnvUpdate::DownloadPro. No X-Vorn-File-Path");
        return false;
    }
    std::string archivePath = ArchivePathOf(response);
    xinfo2(TAG, "EnvUpdate::DownloadPro. ret:%0 , strResp %1", ret, archivePath);
    if (!IsSafeArchivePath(archivePath)) {
        xerror2(TAG, "EnvUpdate::DownloadPro. X-Vorn-File-Path is no server path:%0", archivePath);
        error(US_DOWNLOADING, "EnvUpdate::DownloadPro. Bad X-Vorn-File-Path");
        return false;
    }
    notify(US_DOWNLOADING, 20, 25);
    if (makeZipDownloadUrl(archivePath).empty()) {
        xinfo2(TAG, "EnvUpdate::DownloadPro ERROR. strZipDownloadUrl.length()<=0");
        error(US_DOWNLOADING, "EnvUpdate::DownloadPro ERROR. strZipDownloadUrl is empty");
        return false;
    }

    m_strZipFileName = ArchiveFileName(archivePath);
    std::string localZip = m_envInfo.strTempPath + m_strZipFileName;
    // An empty host base is not tried: its attempt fails.
    const ReleaseBounds bounds = BoundsOf(m_vecUpgredeFiles);
    auto fetch = [&](const std::string& host) {
        if (host.empty() || archivePath.empty()) return true;
        CHttpClient client;
        client.SetBodyLimit(static_cast<unsigned long long>(bounds.archiveBytes));
        bool failed = client.DownloadToFile(host + archivePath, localZip);
        client.closeHandle();
        if (client.BodyLimitReached())
            xerror2(TAG, "EnvUpdate::DownloadPro archive from %0 grew past the %1 bytes its files can need",
                    host, bounds.archiveBytes);
        return failed;
    };
    std::string primary = m_envInfo.strPrimaryDownloadHost + archivePath;
    xinfo2(TAG,
           "EnvUpdate::DownloadPro. cdn mode - strZipDownloadUrl:%0,localZipPathName %1,m_strZipFileName:%2",
           primary, localZip, m_strZipFileName);
    if (fetch(m_envInfo.strPrimaryDownloadHost)) {
        xinfo2(TAG, "EnvUpdate::DownloadPro cdn http2.Download() failed::%0", primary);
        int removed = remove(localZip.c_str());
        xinfo2(TAG, "remove zip file:%0 ,status:%1", localZip, removed);
        xinfo2(TAG, "try parlomi url");
        std::string fallback = m_envInfo.strFallbackDownloadHost + archivePath;
        xinfo2(TAG,
               "EnvUpdate::DownloadPro. parlomi mode - strZipDownloadUrl:%0 ,localZipPathName "
               "%1,m_strZipFileName %2",
               fallback, localZip, m_strZipFileName);
        bool failed = fetch(m_envInfo.strFallbackDownloadHost);
        xerror2(TAG, "EnvUpdate::DownloadPro parlomi http3.Download() failed::%0", failed);
        if (failed) {
            remove(localZip.c_str());
            error(US_DOWNLOADING, "EnvUpdate::DownloadPro parlomi url ERROR. DownloadToFile Error");
            return false;
        }
    }

    notify(US_DOWNLOADING, 100, 90);
    std::string folder =
        m_strZipFileName.size() >= 4 && m_strZipFileName.compare(m_strZipFileName.size() - 4, 4, ".zip") == 0
            ? localZip.substr(0, localZip.size() - 4)
            : localZip;
    xinfo2(TAG, "EnvUpdate::DownloadPro. UnCompressZipFile strZipFileName:%0 , strFolder %1", localZip,
           folder);
    // What a failed unpack leaves unpacked is of no use to the next check.
    auto dropUnpacked = [&] { FileUtil::RemoveFolder(Wide(folder)); };
    if (!UnCompressZipFile(localZip, folder)) {
        dropUnpacked();
        xinfo2(TAG, "EnvUpdate::DownloadPro. UnZipFile Error.");
        error(US_UNZIP_FAILED, "EnvUpdate::DownloadPro. UnZipFile Error");
        xinfo2(TAG, "EnvUpdate::DownloadPro End. Env:%0", env);
        return false;
    }
    // Nothing enters the store unless every changed file arrived whole.
    if (!VerifyUnpackedFiles()) {
        dropUnpacked();
        error(US_UNZIP_FAILED, "EnvUpdate::DownloadPro. Verify Error");
        xinfo2(TAG, "EnvUpdate::DownloadPro End. Env:%0", env);
        return false;
    }
    // The unpacked files are the store's files: moved into place, not copied.
    if (!MoveFilesToPath(m_vecUpgredeFiles, folder, m_envInfo.strStorePath)) {
        dropUnpacked();
        error(US_UNZIP_FAILED, "EnvUpdate::DownloadPro. Store Error");
        return false;
    }
    std::string remoteXml = m_envInfo.strTempPath + "Config.xml";
    std::string storeXml = getConfigXmlFullPathName(m_envInfo.strStorePath);
    CopyOrRemove(remoteXml, storeXml, 0644);
    xinfo2(TAG, "EnvUpdate::DownloadPro. CopyFileXmlFile strRemoteXmlFile:%0 , strStoreXmlFile%1", remoteXml,
           storeXml);
    notify(US_INSTALLSTOREEND, 100, 100);
    return true;
}

bool EnvUpdate::VerifyUnpackedFiles() {
    bool ok = true;
    for (const UpdateFileInfo& file : m_vecUpgredeFiles) {
        if (file.deleteFlag || NamesNoFile(file)) continue;
        std::string relative;
        NormaliseInsideRoot(file.path, relative);
        auto found = m_unpackedFiles.find(relative);
        if (found == m_unpackedFiles.end()) {
            xerror2(TAG, "EnvUpdate::VerifyUnpackedFiles missing in archive:%0", file.path);
            ok = false;
        } else if (!found->second) {
            xerror2(TAG, "EnvUpdate::VerifyUnpackedFiles size or checksum mismatch:%0", file.path);
            ok = false;
        }
    }
    return ok;
}

bool EnvUpdate::UnCompressZipFile(const std::string& archive, const std::string& folder) {
    xinfo2(TAG, "EnvUpdate::UnCompressZipFile unzipFile:%0 .strFolderName:%1", archive, folder);
    m_unpackedFiles.clear();
    ZipReader zip(archive);
    if (!zip.HasEntries()) {
        xinfo2(TAG, "EnvUpdate::UnCompressZipFile info.number_entry == 0");
        return false;
    }
    // The changed files by normalised relative path, to check while writing.
    std::map<std::string, const UpdateFileInfo*> expected;
    for (const UpdateFileInfo& file : m_vecUpgredeFiles) {
        std::string relative;
        if (NormaliseInsideRoot(file.path, relative)) expected.emplace(relative, &file);
    }
    // What the entries together may unpack to; a listed entry stops at its size.
    UnpackBudget budget(BoundsOf(m_vecUpgredeFiles).unpackBytes);

    // The directory is read in batches of files: the names and folders of a
    // batch are dealt with first, then its files are written together. A
    // batch bounds what an archive of countless entries costs in memory.
    std::vector<UnpackTarget> batch;
    std::map<std::string, std::size_t> inBatch;
    std::string lastFolder;
    auto unpackBatch = [&] {
        bool ok = UnpackTargets(archive, batch, budget);
        // Later batches come later in the archive: their results stand.
        for (const UnpackTarget& target : batch) {
            if (target.unpacked) m_unpackedFiles[target.relative] = target.matches;
        }
        batch.clear();
        inBatch.clear();
        return ok;
    };
    for (bool more = zip.First(); more; more = zip.Next()) {
        std::string raw;
        bool executable = false;
        int ret = zip.Current(raw, executable);
        if (ret != UNZ_OK)
            xinfo2(TAG, "EnvUpdate::UnCompressZipFile unzGetCurrentFileInfo Error, ret:%0", ret);
        std::string relative;
        // An entry that would land outside the unpack folder rejects the archive.
        if (raw.empty() || raw[0] == '/' || raw[0] == '\\' || !NormaliseInsideRoot(raw, relative)) {
            xerror2(TAG, "EnvUpdate::UnCompressZipFile refused entry:%0", raw);
            return false;
        }
        if (raw.back() == '/' || raw.back() == '\\') {
            std::string dir = folder + "/" + relative;
            FileUtil::CreateFolderRecursively(Wide(dir));
            chmod(dir.c_str(), 0755);
            continue;
        }
        UnpackTarget::Entry entry{{}, raw, executable};
        if (!zip.Tell(entry.position)) {
            xerror2(TAG, "EnvUpdate::UnCompressZipFile cannot return to entry:%0", raw);
            return false;
        }
        auto slot = inBatch.emplace(relative, batch.size());
        if (slot.second) {
            UnpackTarget target;
            target.relative = relative;
            target.path = folder + "/" + relative;
            auto want = expected.find(relative);
            if (want != expected.end()) target.listed = want->second;
            // Entries come folder by folder: one made is not looked at again.
            std::string parent = target.path.substr(0, target.path.rfind('/'));
            if (parent != lastFolder) FileUtil::CreateFolderRecursively(Wide(parent));
            lastFolder = parent;
            batch.push_back(std::move(target));
        }
        batch[slot.first->second].entries.push_back(std::move(entry));
        if (batch.size() == kUnpackBatchFiles && !unpackBatch()) return false;
    }
    return unpackBatch();
}
