#pragma once

// The daemon's own file operations. Paths are converted to UTF-8 and every "\"
// becomes "/" before use, so callers may pass either separator. Unlike the
// toolkit's FileUtil, ProcessPath gives the bare bundle path: for the daemon,
// a plain executable, the folder that holds it. None throws or logs.

#include <string>
#include <vector>

namespace WardSvc {

class FileUtil {
public:
    FileUtil() = delete;

    static void ProcessPath(std::wstring& out);
    static std::string ProcessPath();

    // Creates the folder and its missing parents when nothing exists at `path`;
    // false when something already exists there or the creation failed.
    static bool CreateFolder(const std::wstring& path);
    // Removes the file or folder (with its contents; links are not followed);
    // true when something was there and is gone.
    static bool DeleteFileEx(const std::wstring& path);
    // Replaces `destination` with a copy of `source` (a file, or a folder with
    // its contents; links are copied as links), creating the destination's
    // folder first. Always false: the outcome shows only in the destination.
    static bool CopyFileEX(const std::wstring& source, const std::wstring& destination);

    // "/" to "\"; the one operation that does not normalise to "/".
    static std::wstring ConvertFileSeperator(const std::wstring& path);
    static bool IsFolder(const std::wstring& path);  // always false
    static bool FileExist(const std::wstring& path);

    // Hand the path to the "open" command found on PATH.
    static void OpenFolder(const std::wstring& path);               // the folder that holds `path`
    static void OpenFolderAndSelectFile(const std::wstring& path);  // `path` selected in its folder
    static void OpenFile(const std::wstring& path);                 // with its default application

    // The Documents and Library folders of the user who runs the process
    // ("$HOME/..."), created when missing.
    static std::wstring GetDocumentPath();
    static std::wstring GetAppDataPath();
    static std::string GetAppDataPathA();

    // Replaces the file at `path` (UTF-8) with `data` in one step: written
    // aside, then moved into place.
    static void SaveFile(const std::string& path, const std::string& data);

    // Appends the names of the visible non-folder entries directly inside
    // `folder`, sorted by name.
    static void GetDirectoryContent(const std::wstring& folder, std::vector<std::wstring>& names);
};

}  // namespace WardSvc
