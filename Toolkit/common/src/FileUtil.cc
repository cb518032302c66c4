#include "FileUtil.h"

#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "BundlePath.h"
#include "StringConvert.h"

namespace fs = std::filesystem;

namespace {

std::string NormalisedPath(const std::wstring& path) {
    return yb::StringConvert::Replace(yb::StringConvert::ToUTF8Str(path), "\\", "/");
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with 0755, so that no folder we make is world-writable whatever the umask.
bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    std::string::size_type pos = 0;
    do {
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (part.empty() || IsDirectory(part)) continue;
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    } while (pos != std::string::npos);
    return IsDirectory(path);
}

bool CreateFolders(const std::wstring& path) {
    const std::string folder = NormalisedPath(path);
    if (MakeFolders(folder)) return true;
    fprintf(stderr, "Error: Create folder failed %s\n", folder.c_str());
    return false;
}

std::string HomeFolder() {
    const char* home = getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    std::vector<char> buffer(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return std::string();
}

std::wstring UserFolder(const char* name) {
    const std::string home = HomeFolder();
    if (home.empty()) return std::wstring();
    const std::string folder = home + "/" + name;
    MakeFolders(folder);
    return yb::StringConvert::FromUTF8Str(folder);
}

}  // namespace

void FileUtil::ProcessPath(std::wstring& path) { path = yb::StringConvert::FromUTF8Str(ProcessPath()); }

std::string FileUtil::ProcessPath() { return MainBundlePath() + "/Contents/"; }

bool FileUtil::CreateFolderRecursively(const std::wstring& path) { return CreateFolders(path); }

bool FileUtil::CreateFolder(const std::wstring& path) { return CreateFolders(path); }

void FileUtil::RemoveFolder(const std::wstring& path) {
    std::error_code ec;
    fs::remove_all(NormalisedPath(path), ec);
}

uint32_t FileUtil::GetFileSize(const std::string& path) {
    const std::string file = yb::StringConvert::Replace(path, "\\", "/");
    FILE* f = fopen(file.c_str(), "rb");
    if (f == nullptr) return 0;
    off_t size = 0;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    fclose(f);
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

bool FileUtil::Backup(const std::string& src, const std::string& dst, uint64_t limit) {
    struct stat st;
    if (stat(src.c_str(), &st) != 0) return false;
    if (static_cast<uint64_t>(st.st_size) < limit) return false;
    std::error_code ec;
    fs::remove_all(dst, ec);
    if (rename(src.c_str(), dst.c_str()) == 0) return true;
    // Another file system: the source goes only once its copy is complete.
    if (!fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec) || ec) {
        fs::remove(dst, ec);
        return false;
    }
    fs::remove(src, ec);
    return true;
}

std::string FileUtil::userLibraryPath() {
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/Library";
}

std::wstring FileUtil::GetAppDataPath() { return UserFolder("Library"); }

std::wstring FileUtil::GetDocumentPath() { return UserFolder("Documents"); }

std::string FileUtil::GetCEFFrameworkPath() {
    static const std::string kFramework = "Chromium Embedded Framework.framework/";
    FILE* maps = fopen("/proc/self/maps", "r");
    if (maps == nullptr) return std::string();
    std::string result;
    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, maps) > 0) {
        // address perms offset dev inode path
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::string::size_type slash = text.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = text.substr(slash, 1023);
        const std::string::size_type at = path.find(kFramework);
        if (at != std::string::npos) {
            result = path.substr(0, at + kFramework.size());
            break;
        }
    }
    free(line);
    fclose(maps);
    return result;
}
