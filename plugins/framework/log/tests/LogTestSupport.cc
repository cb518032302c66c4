/*
 * Points a test at its log folder, reads back what a logger wrote there, and makes files of a
 * chosen size and age. logFolder also sets HOME for the whole process. storedPath asks the current
 * logger, so it belongs between InitLog and UninitLog; firstFile turns its result into the path
 * that readLines takes.
 */
#include "LogTestSupport.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "plugins/framework/log/PluginLog.h"
#include "testing/test_root.h"

namespace pluginlog_test {

std::string logFolder() {
    std::string home = vorn::testing::root() + "/home";
    setenv("HOME", home.c_str(), 1);
    return home + "/Library/Logs/Fenwrel";
}

// Drops the last four characters unchecked, so the argument must end in ".log": "/l/a.log" gives
// "/l/a.0.log".
std::string firstFile(const std::string& stored) { return stored.substr(0, stored.size() - 4) + ".0.log"; }

std::string storedPath() {
    char buffer[VORNLOG_PATH_SIZE] = {};
    GetLogFileName(buffer);
    return buffer;
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, a missing folder gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void makeFile(const std::string& path, long long size, long long mtime) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) abort();
    if (ftruncate(fd, size) != 0) abort();
    close(fd);
    struct timespec times[2];
    // Set after ftruncate, which would itself move the modification time.
    times[0].tv_sec = times[1].tv_sec = mtime;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) abort();
}

}  // namespace pluginlog_test
