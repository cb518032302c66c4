#include "daemon/util/WardSvcFileUtil.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "BundlePath.h"
#include "FileUtil.h"
#include "StringConvert.h"

extern char** environ;

namespace fs = std::filesystem;
using yb::StringConvert;

namespace WardSvc {

namespace {

std::string Normalised(const std::wstring& path) {
    return StringConvert::Replace(StringConvert::ToUTF8Str(path), "\\", "/");
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string::size_type slash = trimmed.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

void RunOpen(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("open"));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "open", nullptr, nullptr, argv.data(), environ) != 0) return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void FileUtil::ProcessPath(std::wstring& out) { out = StringConvert::FromUTF8Str(MainBundlePath()); }

std::string FileUtil::ProcessPath() {
    std::wstring path;
    ProcessPath(path);
    return StringConvert::ToUTF8Str(path);
}

bool FileUtil::CreateFolder(const std::wstring& path) {
    const std::string folder = Normalised(path);
    if (folder.empty() || Exists(folder)) return false;
    return ::FileUtil::CreateFolderRecursively(path);  // 0755 folders, parents included
}

bool FileUtil::DeleteFileEx(const std::wstring& path) {
    const std::string target = Normalised(path);
    if (target.empty() || !Exists(target)) return false;
    std::error_code ec;
    fs::remove_all(target, ec);
    return !ec && !Exists(target);
}

bool FileUtil::CopyFileEX(const std::wstring& source, const std::wstring& destination) {
    const std::string from = Normalised(source);
    const std::string to = Normalised(destination);
    DeleteFileEx(destination);
    const std::string parent = ParentOf(to);
    if (!parent.empty() && !Exists(parent)) CreateFolder(StringConvert::FromUTF8Str(parent));
    if (!from.empty() && access(from.c_str(), R_OK) == 0) {
        std::error_code ec;
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    }
    return false;
}

std::wstring FileUtil::ConvertFileSeperator(const std::wstring& path) {
    return StringConvert::Replace(path, L"/", L"\\");
}

bool FileUtil::IsFolder(const std::wstring&) { return false; }

bool FileUtil::FileExist(const std::wstring& path) {
    struct stat st;
    return stat(Normalised(path).c_str(), &st) == 0;
}

void FileUtil::OpenFolder(const std::wstring& path) {
    const std::string folder = ParentOf(Normalised(path));
    if (!folder.empty()) RunOpen({folder});
}

void FileUtil::OpenFolderAndSelectFile(const std::wstring& path) { RunOpen({"-R", Normalised(path)}); }

void FileUtil::OpenFile(const std::wstring& path) { RunOpen({Normalised(path)}); }

std::wstring FileUtil::GetDocumentPath() { return ::FileUtil::GetDocumentPath(); }

std::wstring FileUtil::GetAppDataPath() { return ::FileUtil::GetAppDataPath(); }

std::string FileUtil::GetAppDataPathA() { return StringConvert::ToUTF8Str(GetAppDataPath()); }

void FileUtil::SaveFile(const std::string& path, const std::string& data) {
    const std::string file = StringConvert::Replace(path, "\\", "/");
    std::string aside = file + ".XXXXXX";
    const int fd = mkstemp(&aside[0]);
    if (fd < 0) return;
    bool ok = fchmod(fd, 0644) == 0;
    size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = close(fd) == 0 && ok;
    if (!ok || rename(aside.c_str(), file.c_str()) != 0) unlink(aside.c_str());
}

void FileUtil::GetDirectoryContent(const std::wstring& folder, std::vector<std::wstring>& names) {
    const std::string path = Normalised(folder);
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> found;
    while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        if (IsDirectory(path + "/" + name)) continue;
        found.push_back(name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    for (const std::string& name : found) names.push_back(StringConvert::FromUTF8Str(name));
}

}  // namespace WardSvc
