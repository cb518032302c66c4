// The rule that both ends of a channel follow to find the user's folder, when
// another user may have made the shared name first. The shared temporary
// folder is one of the test's own, never the real /tmp.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tessel/FolderRule.h"
#include "tessel/tests/tessel_test_support.h"
#include "testing/test_root.h"

using namespace tessel_test;

namespace {

bool isPrivateFolder(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 0777) == 0700;
}

TEST(TesselFolderRule, ASharedNameMadeFirstByAnotherLeadsBothEndsToTheHomeFolder) {
    StderrCapture log;
    const std::string temporary = vorn::testing::makeDir("tmp");
    const std::string home = vorn::testing::makeDir("home");
    const std::string shared = temporary + "/tessel-" + std::to_string(geteuid());
    const std::string fallback = home + "/.tessel";
    struct Case {
        const char* what;
        std::function<bool()> make;  // what stands at the shared name; false: cannot be made here
        bool fallsBack;
    };
    const Case cases[] = {
        {"nothing", [] { return true; }, false},
        {"a file",
         [&] { return vorn::testing::writeFile("tmp/tessel-" + std::to_string(geteuid()), "") != ""; }, true},
        {"a folder open to all",
         [&] { return ::mkdir(shared.c_str(), 0777) == 0 && ::chmod(shared.c_str(), 0777) == 0; }, true},
        {"a link to the user's own folder",
         [&] { return ::symlink(vorn::testing::makeDir("mine").c_str(), shared.c_str()) == 0; }, true},
        {"another user's private folder",
         [&] {
             return geteuid() == 0 && ::mkdir(shared.c_str(), 0700) == 0 &&
                    ::chown(shared.c_str(), 65534, 65534) == 0;
         },
         true},
    };
    for (const Case& c : cases) {
        ::rmdir(fallback.c_str());
        ::unlink(shared.c_str());
        ::rmdir(shared.c_str());
        if (!c.make()) {
            std::printf("skipped: %s (needs root)\n", c.what);
            continue;
        }
        // Both ends ask alike and get the same folder, the user's own.
        const tessel::FolderPlaces places{"", "", temporary + "/", home};
        const std::string first = tessel::userFolderIn(places);
        EXPECT_EQ(tessel::userFolderIn(places), first) << c.what;
        EXPECT_EQ(first, c.fallsBack ? fallback : shared) << c.what;
        EXPECT_TRUE(isPrivateFolder(first)) << c.what;
    }
    EXPECT_TRUE(log.waitFor("the channels meet in " + fallback + " instead"));

    // Without a home folder to fall back to, there is no folder, and it says why.
    ::unlink(shared.c_str());
    ::rmdir(shared.c_str());
    vorn::testing::writeFile("tmp/tessel-" + std::to_string(geteuid()), "");
    EXPECT_EQ(tessel::userFolderIn({"", "", temporary, ""}), "");
    EXPECT_TRUE(log.waitFor("there is no home folder (HOME) to use instead"));
}

}  // namespace
