// The check of one environment and the manifest reader and comparison.
#include <stdlib.h>
#include <tinyxml.h>

#include <fstream>
#include <map>

#include "FileUtil.h"
#include "StringConvert.h"
#include "daemon/update/EnvUpdate.h"
#include "daemon/update/FilePlacement.h"
#include "daemon/update/ManifestText.h"
#include "daemon/update/SafePath.h"
#include "daemon/util/HttpClient.h"
#include "daemon/util/WardSvcFileUtil.h"
#include "xlogger/xlogger.h"

#define TAG "EnvUpdate"

namespace {

std::wstring Wide(const std::string& text) { return yb::StringConvert::FromUTF8Str(text); }

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::string EnvUpdate::getConfigXmlFullPathName(const std::string& base) {
    std::string path = base + "/Resources/" + m_envInfo.strA + "/" + m_envInfo.strSite + "/Config.xml";
    xinfo2(TAG, "EnvUpdate::getConfigXmlFullPathName,env:%0 strLocalConfigXml:%1", m_envInfo.strProductId,
           path);
    return path;
}

std::string EnvUpdate::readXmlVersion(const std::string& path) {
    xinfo2(TAG, "EnvUpdate::readXmlVersion,env:%0  configXmlFileName:%1", m_envInfo.strProductId, path);
    TiXmlDocument doc;
    if (!manifest_text::Load(doc, path)) {
        xinfo2(TAG, "EnvUpdate::readXmlVersion,env:%0  load File error ret:%1", m_envInfo.strProductId,
               false);
        return "";
    }
    std::string version;
    if (TiXmlElement* root = doc.RootElement()) {
        for (TiXmlElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            if (const char* v = e->Attribute("version")) version = v;
        }
    }
    xinfo2(TAG, "EnvUpdate::readXmlVersion,env:%0 version: %1", m_envInfo.strProductId, version);
    return version;
}

std::string EnvUpdate::makeCheckUpdateUrl() {
    const EnvInfo& info = m_envInfo;
    if (info.strCheckUrl.empty()) {
        xinfo2(TAG, "EnvUpdate::makeCheckUpdateUrl  lenCheckUrl is empty.");
        return "";
    }
    std::string base;
    if (info.strCheckPort.empty() || info.strCheckPort == "80") {
        base = info.strCheckUrl;
    } else {
        size_t at = info.strCheckUrl.find("//");
        if (at != std::string::npos) base = info.strCheckUrl.substr(at);
    }
    std::string siteId, userId;
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        siteId = m_strSiteId;
        userId = m_strUserId;
    }
    std::string url = base + "?";
    if (!info.strProductId.empty()) url += "dru_p=" + info.strProductId;
    url += "&a=" + info.strA + "&s=" + info.strSite + "&sk=" + info.strSkin + "&ct=" + info.strCt +
           "&siteId=" + siteId + "&user_id=" + userId;
    if (!info.strLocalVersion.empty()) url += "&v=" + info.strLocalVersion;
    xinfo2(TAG, "EnvUpdate::makeCheckUpdateUrl  lenCheckUrl:%0", url);
    return url;
}

bool EnvUpdate::DownloadConfigXml(const std::string& url) {
    xinfo2(TAG, "EnvUpdate DownloadConfigXml  Enter. url:%0", url);
    if (m_envInfo.strTempPath.empty()) {
        xinfo2(TAG, "EnvUpdate::DownloadConfigXml m_envInfo.strTempPath is empty");
        return false;
    }
    std::string body;
    CHttpClient client;
    // A manifest bounds a release; an answer that outgrows the largest one is
    // cut off rather than held whole.
    client.SetBodyLimit(manifest_text::kMaxManifestBytes);
    int ret = client.Get(url, body);
    if (client.BodyLimitReached()) {
        xerror2(TAG, "EnvUpdate::DownloadConfigXml  answer longer than %0 bytes, refused",
                manifest_text::kMaxManifestBytes);
        return false;
    }
    if (body.find("needupdate=false") != std::string::npos) {
        xinfo2(TAG, "EnvUpdate::DownloadConfigXml  needupdate=false :%0", body);
        m_bNeedUpdateFlag = false;
        return true;
    }
    if (ret != 0) {
        xinfo2(TAG, "EnvUpdate::DownloadConfigXml  Error. ret=%0", ret);
        return false;
    }
    clearTempPath();
    FileUtil::CreateFolderRecursively(Wide(m_envInfo.strTempPath));
    {
        std::ofstream out(m_envInfo.strTempPath + "Config.xml", std::ios::binary | std::ios::trunc);
        if (out) out << body;
    }
    m_bNeedUpdateFlag = true;
    xinfo2(TAG, "EnvUpdate::DownloadConfigXml  End. ret=%0 ,m_bNeedUpdateFlag:%1", ret,
           m_bNeedUpdateFlag.load());
    return true;
}

bool EnvUpdate::ParseConfigXml(std::vector<UpdateFileInfo>& list, const std::string& path,
                               bool collectPaths) {
    if (path.empty()) {
        xinfo2(TAG, "EnvUpdate::ParseConfigXml  strFileName is empty.");
        return false;
    }
    TiXmlDocument doc;
    if (!manifest_text::Load(doc, path)) {
        xinfo2(TAG, "EnvUpdate::ParseConfigXml  Load File error. ret:%0", false);
        return false;
    }
    std::wstring root = Wide(InstallRoot());
    if (TiXmlElement* top = doc.RootElement()) {
        for (TiXmlElement* e = top->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            UpdateFileInfo info;
            for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
                std::string name = a->Name();
                if (name == "path") {
                    info.path = a->Value();
                    if (collectPaths) m_vecConfigFiles.push_back(root + Wide(info.path));
                } else if (name == "version") {
                    info.version = a->Value();
                } else if (name == "checksum") {
                    info.checksum = a->Value();
                } else if (name == "size") {
                    info.size = atoi(a->Value());
                }
            }
            list.push_back(info);
        }
    }
    xinfo2(TAG, "EnvUpdate::ParseConfigXml  End.");
    return true;
}

bool EnvUpdate::GetUpdateFiles(const std::vector<UpdateFileInfo>& newList,
                               const std::vector<UpdateFileInfo>& oldList) {
    m_vecUpgredeFiles.clear();
    std::map<std::string, const UpdateFileInfo*> newIndex, oldIndex;
    for (const UpdateFileInfo& e : newList) newIndex.emplace(LowerAscii(e.path), &e);
    for (const UpdateFileInfo& e : oldList) oldIndex.emplace(LowerAscii(e.path), &e);
    for (const auto& entry : newIndex) {
        auto old = oldIndex.find(entry.first);
        const std::string& oldChecksum = old == oldIndex.end() ? std::string() : old->second->checksum;
        if (entry.second->checksum != oldChecksum) m_vecUpgredeFiles.push_back(*entry.second);
    }
    m_uAddFileCount = static_cast<int32_t>(m_vecUpgredeFiles.size());
    xinfo2(TAG, "EnvUpdate::GetUpdateFiles m_uAddFileCount:%0", m_uAddFileCount);
    return true;
}

void EnvUpdate::clearTempPath() { FileUtil::RemoveFolder(Wide(m_envInfo.strTempPath)); }

void EnvUpdate::initStorePathFromInstallPath() {
    xinfo2(TAG, "EnvUpdate::initStorePathFromInstallPath,begin,env:%0", m_envInfo.strProductId);
    std::string installManifest = getConfigXmlFullPathName(InstallRoot());
    std::vector<UpdateFileInfo> list;
    ParseConfigXml(list, installManifest, false);
    InstallFilesToPath(list, InstallRoot(), m_envInfo.strStorePath, false, false);
    std::string storeManifest = getConfigXmlFullPathName(m_envInfo.strStorePath);
    CopyOrRemove(installManifest, storeManifest, 0644);
    xinfo2(
        TAG,
        "EnvUpdate::initStorePathFromInstallPath,install succ, copy Config.xml,env:%0  strStoreConfigXml %1",
        m_envInfo.strProductId, storeManifest);
    xinfo2(TAG, "EnvUpdate::initStorePathFromInstallPath,end,env:%0", m_envInfo.strProductId);
}

bool EnvUpdate::CheckUpdatesPro() {
    const std::string& env = m_envInfo.strProductId;
    xinfo2(TAG, "EnvUpdate::CheckUpdatesPro Enter.");
    notify(US_CHECKING, 0, 0);
    std::string storeManifest = getConfigXmlFullPathName(m_envInfo.strStorePath);
    m_envInfo.strLocalVersion = readXmlVersion(storeManifest);
    if (m_envInfo.strLocalVersion.empty()) {
        xinfo2(TAG, "EnvUpdate::CheckUpdatesPro begin. Env:%0", env);
        initStorePathFromInstallPath();
        m_envInfo.strLocalVersion = readXmlVersion(storeManifest);
        xinfo2(TAG, "EnvUpdate::CheckUpdatesPro end. Env:%0 .strLocalVersion %1", env,
               m_envInfo.strLocalVersion);
    }
    notify(US_CHECKING, 10, 2);

    std::string url = makeCheckUpdateUrl();
    xinfo2(TAG, "EnvUpdate::makeCheckUpdateUrl . Env:%0  .strCheckUrl %1", env, url);
    if (url.empty()) {
        error(US_CHECKING, "EnvUpdate CheckUpdatesPro ERROR.strCheckUrl is empty");
        return false;
    }
    if (!DownloadConfigXml(url)) {
        error(US_CHECKING, "nvUpdate DownloadConfigXml ERROR");
        return false;
    }
    FileUtil::CreateFolderRecursively(Wide(m_envInfo.strTempPath));
    if (!m_bNeedUpdateFlag) {
        xinfo2(TAG, "EnvUpdate::CheckUpdatesPro needupdate=false. Env:%0", env);
        notify(US_INSTALLSTOREEND, 100, 100);
        return true;
    }

    notify(US_CHECKING, 50, 10);
    std::vector<UpdateFileInfo> oldList, newList;
    ParseConfigXml(oldList, storeManifest, false);
    if (!ParseConfigXml(newList, m_envInfo.strTempPath + "Config.xml", false)) {
        error(US_CHECKING, "parse remote Config.xml");
        return false;
    }
    // A remote path that leaves the store or the install root rejects the whole update.
    if (const UpdateFileInfo* entry = FirstPathOutsideRoot(newList)) {
        xerror2(TAG, "EnvUpdate::CheckUpdatesPro unsafe path in remote Config.xml:%0 Env:%1", entry->path,
                env);
        error(US_CHECKING, "EnvUpdate CheckUpdatesPro ERROR. unsafe path in remote Config.xml");
        return false;
    }
    GetUpdateFiles(newList, oldList);
    notify(US_CHECKING, 100, 20);
    if (m_uAddFileCount < 1) {
        xinfo2(TAG, "EnvUpdate::CheckUpdatesPro.no file need to update, Env:%0", env);
        notify(US_INSTALLSTOREEND, 100, 100);
        return true;
    }
    xinfo2(TAG, "EnvUpdate::CheckUpdatesPro.need update, Env:%0", env);
    return DownloadPro();
}
