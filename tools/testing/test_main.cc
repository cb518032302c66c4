#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "testing/test_root.h"

namespace vorn::testing {
namespace {

class FreshRoot : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        char templ[] = "/tmp/vr.XXXXXX";
        const char* made = mkdtemp(templ);
        if (made == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        setRoot(made);
        setenv("VORN_ROOT", made, 1);
        // Message channels of this test meet only each other.
        setenv("TESSEL_RUNTIME_DIR", (std::string(made) + "/tessel").c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        const char* keep = std::getenv("VORN_KEEP_ROOT");
        if (keep != nullptr && *keep != '\0' && info.result()->Failed()) {
            std::fprintf(stderr, "kept test root %s\n", root().c_str());
        } else {
            std::error_code ec;
            std::filesystem::remove_all(root(), ec);
        }
        // The next test (or the harness) must not inherit a removed root.
        setenv("VORN_ROOT", "/nonexistent-test-root", 1);
    }
};

}  // namespace
}  // namespace vorn::testing

int main(int argc, char** argv) {
    setenv("VORN_REQUIRE_ROOT", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new vorn::testing::FreshRoot);
    return RUN_ALL_TESTS();
}
