#pragma once

// Path and file operations shared by the applications and the daemon. Wide
// paths are UTF-32, narrow ones UTF-8; the functions that create, remove or
// measure read backslashes in a path as slashes. None throws.

#include <stdint.h>

#include <string>

class FileUtil {
public:
    FileUtil() = delete;

    // The main bundle's path followed by "/Contents/".
    static void ProcessPath(std::wstring& path);
    static std::string ProcessPath();

    // Creates the folder and every missing parent; true when the folder exists
    // afterwards. On failure writes "Error: Create folder failed <path>" to the console.
    static bool CreateFolderRecursively(const std::wstring& path);
    static bool CreateFolder(const std::wstring& path);

    // Removes the file or folder (with its contents) at `path`; errors are ignored.
    static void RemoveFolder(const std::wstring& path);

    // The size of the file cut to 32 bits; 0 when it cannot be opened.
    static uint32_t GetFileSize(const std::string& path);

    // Once `src` has reached `limit` bytes, moves it to `dst` (replacing it):
    // a rename, or across file systems a copy that removes `src` only after it
    // succeeded. True when `src` was moved; false when it was below the limit,
    // missing, or could not be moved (then `src` is kept).
    static bool Backup(const std::string& src, const std::string& dst, uint64_t limit);

    // The user's Library folder, "$HOME/Library".
    static std::string userLibraryPath();
    // The user's Library and Documents folders, created when missing.
    static std::wstring GetAppDataPath();
    static std::wstring GetDocumentPath();

    // The path of the mapped browser framework up to and including
    // "Chromium Embedded Framework.framework/"; empty when none is mapped.
    static std::string GetCEFFrameworkPath();
};
