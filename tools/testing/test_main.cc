#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "testing/test_root.h"

namespace vorn::testing {
namespace {

// Roots are made in the user's temporary folder, where a run's check of
// what is left behind looks, unless it is closed to the other users that
// some tests hand parts of their root to, or too long for the sockets below
// a root: the deepest, an engine's in a temporary folder of the root
// (<root>/tmp/vorn-engine.XXXXXX/org.chromium.Chromium.XXXXXX/SingletonSocket),
// must fit in 103 bytes. Then they are made in /tmp.
const size_t kLongestBase = 24;

bool UsableBase(const std::string& base) {
    struct stat info;
    return !base.empty() && base.size() <= kLongestBase && stat(base.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode) && (info.st_mode & S_IXOTH) != 0;
}

class FreshRoot : public ::testing::EmptyTestEventListener {
public:
    FreshRoot() {
        const char* temporary = std::getenv("TMPDIR");
        m_hadTemporary = temporary != nullptr;
        if (m_hadTemporary) m_temporary = temporary;
        m_base = m_temporary;
        while (m_base.size() > 1 && m_base.back() == '/') m_base.pop_back();
        if (!UsableBase(m_base)) m_base = "/tmp";
    }

private:
    void OnTestStart(const ::testing::TestInfo&) override {
        std::string templ = m_base + "/vr.XXXXXX";
        const char* made = mkdtemp(&templ[0]);
        if (made == nullptr) {
            std::perror(("mkdtemp " + templ).c_str());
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
            // The mark tells a run's check of what is left that this root stays on purpose.
            std::ofstream(root() + "/" + kKeptRootMark)
                << info.test_suite_name() << "." << info.name() << "\n";
            std::fprintf(stderr, "kept test root %s\n", root().c_str());
        } else {
            std::error_code ec;
            std::filesystem::remove_all(root(), ec);
        }
        // The next test (or the harness) must not inherit a removed root, nor
        // a temporary folder that this test pointed into it.
        setenv("VORN_ROOT", "/nonexistent-test-root", 1);
        if (m_hadTemporary)
            setenv("TMPDIR", m_temporary.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    bool m_hadTemporary = false;
    std::string m_temporary;
    std::string m_base;
};

}  // namespace
}  // namespace vorn::testing

int main(int argc, char** argv) {
    setenv("VORN_REQUIRE_ROOT", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new vorn::testing::FreshRoot);
    return RUN_ALL_TESTS();
}
