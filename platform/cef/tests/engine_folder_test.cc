// The engine's folders in the temporary folder: a start removes what a killed
// application left there, and nothing that may belong to anyone else.

#include "engine_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "testing/test_root.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST(EngineFolder, AStartRemovesOnlyWhatIsProvablyAbandoned) {
    const std::string base = vorn::testing::makeDir("tmp");
    setenv("TMPDIR", base.c_str(), 1);

    engine::EngineFolder running;  // the folder of an application that still runs
    ASSERT_TRUE(running.Make());
    ASSERT_EQ(fs::path(running.Path()).parent_path(), base);
    // What a killed application leaves is its folder as it was, with nobody
    // holding its lock: a copy of a running one's is just that.
    auto abandon = [&](const std::string& name) {
        const std::string path = base + "/" + name;
        fs::copy(running.Path(), path, fs::copy_options::recursive);
        fs::create_directories(path + "/profile/Default");
        return path;
    };
    const std::string abandoned = abandon("vorn-engine.Gone01");
    abandon("vorn-engine.Gone02");  // every such folder goes, not only the first
    // What may belong to someone else keeps its place.
    const std::string elsewhere = vorn::testing::makeDir("elsewhere");
    fs::copy(abandoned, elsewhere + "/copy", fs::copy_options::recursive);
    fs::create_directory_symlink(elsewhere + "/copy", base + "/vorn-engine.Link01");
    vorn::testing::writeFile("tmp/vorn-engine.File01", "a file, not a folder");
    // An older build's folder, or one whose maker has not locked it yet.
    fs::create_directory(base + "/vorn-engine.NoOwn1");
    std::set<std::string> kept = {fs::path(running.Path()).filename(), "vorn-engine.Link01",
                                  "vorn-engine.File01", "vorn-engine.NoOwn1"};
    if (geteuid() == 0) {
        // Another user's: as root, an abandoned one handed to nobody.
        const std::string other = abandon("vorn-engine.Other1");
        ASSERT_EQ(lchown(other.c_str(), 65534, 65534), 0);
        for (const auto& entry : fs::recursive_directory_iterator(other))
            ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
        kept.insert("vorn-engine.Other1");
    }

    EXPECT_EQ(engine::RemoveAbandonedEngineFolders(base), 2);
    EXPECT_EQ(Names(base), kept);
    EXPECT_TRUE(fs::exists(elsewhere + "/copy/profile/Default")) << "a link is not followed";

    // An engine's start does the same before it makes its own folder.
    const std::string third = abandon("vorn-engine.Gone03");
    engine::EngineFolder next;
    ASSERT_TRUE(next.Make());
    EXPECT_FALSE(fs::exists(third));
    EXPECT_TRUE(fs::exists(running.Path()));
    const std::string nextPath = next.Path();
    next.Remove();
    running.Remove();
    EXPECT_FALSE(fs::exists(nextPath));
}

// The folder goes where the user's temporary folder is, unless the sockets
// inside would not fit in 103 bytes there.
TEST(EngineFolder, ItsBaseIsTmpdirWhenTheSocketsFit) {
    const std::string fits = "/" + std::string(38, 'a'), tooLong = fits + "a";  // 39 and 40 bytes
    const struct {
        const char* tmpdir;  // null: unset
        std::string base;
    } cases[] = {
        {nullptr, "/tmp"},
        {"", "/tmp"},
        {"/tmp/vt.ab12CD", "/tmp/vt.ab12CD"},
        {"/tmp/vt.ab12CD//", "/tmp/vt.ab12CD"},
        {fits.c_str(), fits},
        {tooLong.c_str(), "/tmp"},
    };
    for (const auto& c : cases) {
        if (c.tmpdir == nullptr)
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", c.tmpdir, 1);
        EXPECT_EQ(engine::EngineFolderBase(), c.base) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
}

}  // namespace
