#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "testing/test_root.h"

namespace vorn::testing {
namespace {

std::string g_root;

class FreshRoot : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        char templ[] = "/tmp/vr.XXXXXX";
        const char* made = mkdtemp(templ);
        if (made == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_root = made;
        setenv("VORN_ROOT", g_root.c_str(), 1);
        // Message channels of this test meet only each other.
        setenv("TESSEL_RUNTIME_DIR", (g_root + "/tessel").c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        const char* keep = std::getenv("VORN_KEEP_ROOT");
        if (keep != nullptr && *keep != '\0' && info.result()->Failed()) {
            std::fprintf(stderr, "kept test root %s\n", g_root.c_str());
        } else {
            std::error_code ec;
            std::filesystem::remove_all(g_root, ec);
        }
        // The next test (or the harness) must not inherit a removed root.
        setenv("VORN_ROOT", "/nonexistent-test-root", 1);
    }
};

}  // namespace

const std::string& root() { return g_root; }

std::string makeDir(const std::string& relative) {
    std::string path = g_root + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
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
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

}  // namespace vorn::testing

int main(int argc, char** argv) {
    setenv("VORN_REQUIRE_ROOT", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new vorn::testing::FreshRoot);
    return RUN_ALL_TESTS();
}
