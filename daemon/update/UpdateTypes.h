#pragma once

#include <stdint.h>

#include <string>

// Statuses of an update; the number is what the status and error texts carry.
enum UPDATE_STATUS : int32_t {
    US_NEWEST_VERSION = 0,
    US_CHECKING = 1,
    US_DOWNLOADING = 2,
    US_INSTALLSTOREEND = 3,
    US_UNZIP_FAILED = 4,
    US_INSTALLFILESEND = 5,
    US_NEED_RESTART = 6,
    US_CANCELLED = 7,
};

// One manifest entry.
struct UpdateFileInfo {
    std::string path;  // as the manifest writes it, beginning with "/"
    std::string version;
    std::string checksum;
    int32_t size = 0;
    bool deleteFlag = false;
};

// An element with neither path nor checksum (one that only carries the
// manifest's version) names no file: path checks pass it, copies skip it.
inline bool NamesNoFile(const UpdateFileInfo& entry) { return entry.path.empty() && entry.checksum.empty(); }

// The settings of one environment, one field per update.ini key.
struct EnvInfo {
    std::string strProductId;
    std::string strA;
    std::string strSite;
    std::string strSkin;
    std::string strCt;
    std::string strCheckUrl;
    std::string strCheckPort;
    std::string strDownUrl;
    std::string strDownPort;
    int32_t nCheckTimeout = 0;
    int32_t nDownTimeout = 0;
    int32_t nDownZipTimeout = 0;
    std::string strTempPath;
    std::string strStorePath;
    std::string strLocalVersion;
    // Archive hosts ("http://host[:port]", no trailing "/"); empty = not tried.
    std::string strPrimaryDownloadHost;
    std::string strFallbackDownloadHost;
};

// Where an environment sends its reports (the manager).
class IUpdateNotify {
public:
    virtual void UpdateNotify(const std::string& env, UPDATE_STATUS status, int cur, int all) = 0;
    virtual void UpdateError(const std::string& env, UPDATE_STATUS status, const std::string& message) = 0;

protected:
    ~IUpdateNotify() = default;
};
