/*
 * Keeps the current test's root in one process-wide string, from which the folder and file helpers
 * build their paths. setRoot() must come first: while the string is empty, makeDir("home") means
 * "/home". The helpers for the home and channel folders also change this process's environment,
 * which children started later inherit.
 */
#include "testing/test_root.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vorn::testing {

namespace {
std::string g_root;
}  // namespace

const std::string& root() { return g_root; }

void setRoot(const std::string& path) { g_root = path; }

std::string makeDir(const std::string& relative) {
    std::string path = g_root + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
}

std::string useTestHome() {
    const std::string home = makeDir("home");
    ::setenv("HOME", home.c_str(), 1);
    return home;
}

std::string usePrivateChannelFolder() {
    // The mode is set separately because creation follows the umask and leaves an existing
    // folder's mode alone.
    const std::string channels = makeDir("tessel");
    ::chmod(channels.c_str(), 0700);
    ::setenv("TESSEL_RUNTIME_DIR", channels.c_str(), 1);
    return channels;
}

std::string writeFile(const std::string& relative, const std::string& content) {
    std::filesystem::path path = g_root + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path.string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string executableDir() {
    // With `ec`, a link that cannot be read gives an empty string, not an exception.
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

}  // namespace vorn::testing
