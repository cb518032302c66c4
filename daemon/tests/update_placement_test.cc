// How the update places its files: each file reaches its final name in the
// store and the install root whole and in one step, so a write that fails
// half-way through a file leaves every final name as it was and nothing
// temporary behind; and the install root never changes through the store.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "daemon/tests/support/update_env_fixture.h"

using namespace updtest;
namespace fs = std::filesystem;

namespace {

// While it lives, no file of this process grows past `bytes`: a write past
// that fails as on a full disk (EFBIG, the signal ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler;
};

// The regular files below `folder`, as "/relative/path".
std::set<std::string> filesBelow(const std::string& folder) {
    std::set<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) files.insert("/" + it->path().lexically_relative(folder).string());
    }
    return files;
}

std::set<std::string> pathsOf(const Files& files) {
    std::set<std::string> paths = {"/Resources/6/60000/Config.xml"};
    for (const auto& [path, file] : files) paths.insert(path);
    return paths;
}

// Larger than the file size limit of the tests, and small in a deflated archive.
const std::string kBigOne(2 << 20, 'a');
const std::string kBigTwo(2 << 20, 'b');
constexpr rlim_t kLimit = 512 << 10;

}  // namespace

TEST_F(UpdateEnvTest, UnpackFailingHalfWayLeavesNoFileBehind) {
    Files files = v2;
    files["/big.bin"] = {kBigTwo};
    startService(files, "2");  // deflated: the archive stays far below the limit
    load();
    std::vector<std::string> texts;
    {
        FileSizeLimit limit(kLimit);
        texts = check();
    }
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), Er(4, "EnvUpdate::DownloadPro. UnZipFile Error"));
    // The store (seeded from the install root by this check) and the install
    // root hold release 1, and nothing unpacked is left in the temporary folder.
    EXPECT_EQ(filesBelow(store), pathsOf(v1));
    EXPECT_EQ(filesBelow(install), pathsOf(v1));
    EXPECT_EQ(installed("/Resources/6/60000/app.js"), "js one");
    EXPECT_EQ(filesBelow(tmp), (std::set<std::string>{"/Config.xml", "/pack.zip"}));
}

TEST_F(UpdateEnvTest, StoreRefilledAfterAnInstallLeavesTheInstalledFilesAsTheyWere) {
    startService(v2, "2");
    load();
    ASSERT_EQ(check().back(), St(3, 100, 100));
    ASSERT_EQ(installed("/Resources/6/60000/app.js"), "js two, longer");

    Files v3 = v2;
    v3["/Resources/6/60000/app.js"] = {"js three"};
    v3["/bin/tool"] = {"#!/bin/sh\necho three\n", true};
    writeRelease(release, v3, "3");
    ASSERT_TRUE(envA->CheckUpdates());  // scheduled: fills the store, installs nothing
    EXPECT_EQ(readAll(store + "/Resources/6/60000/app.js"), "js three");
    EXPECT_EQ(readAll(store + "/bin/tool"), "#!/bin/sh\necho three\n");
    EXPECT_EQ(installed("/Resources/6/60000/app.js"), "js two, longer");
    EXPECT_EQ(installed("/bin/tool"), "#!/bin/sh\necho tool\n");
    EXPECT_EQ(fileMode(install + "/bin/tool"), 0755);
}

// The store on another file system than the temporary folder and the install
// root: the unpacked files are copied into the store and the store's files
// into the install root, each under a temporary name first.
class StoreElsewhereTest : public UpdateEnvTest {
protected:
    void SetUp() override {
        UpdateEnvTest::SetUp();
        char folder[] = "/dev/shm/vst.XXXXXX";
        struct stat shm, here;
        if (stat("/dev/shm", &shm) != 0 || stat(root.c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
            mkdtemp(folder) == nullptr)
            GTEST_SKIP() << "no second file system for the store";
        elsewhere = folder;
        store = elsewhere + "/store";
    }
    void TearDown() override {
        UpdateEnvTest::TearDown();
        std::error_code ec;
        if (!elsewhere.empty()) fs::remove_all(elsewhere, ec);
    }
    std::string elsewhere;
};

TEST_F(StoreElsewhereTest, InstallFailingHalfWayThroughAFileKeepsTheOldFileWhole) {
    Files one = v1;
    one["/big.bin"] = {kBigOne};
    writeInstall(install, one, "1", "6", "60000");
    Files two = v2;
    two["/big.bin"] = {kBigTwo};
    startService(two, "2");
    load();
    ASSERT_TRUE(envA->CheckUpdates());  // scheduled: the store takes release 2 from the unpack folder
    std::set<std::string> stored = pathsOf(one);  // seeded from the install root first
    for (const std::string& path : pathsOf(two)) stored.insert(path);
    EXPECT_EQ(filesBelow(store), stored);
    EXPECT_EQ(md5Hex(readAll(store + "/big.bin")), md5Hex(kBigTwo));
    EXPECT_EQ(fileMode(store + "/bin/tool"), 0755);

    std::vector<std::string> texts;
    {
        FileSizeLimit limit(kLimit);
        texts = check();
    }
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), St(3, 100, 100));
    // The small files are installed; the one whose copy failed is release 1's, whole.
    EXPECT_EQ(installed("/Resources/6/60000/app.js"), "js two, longer");
    EXPECT_EQ(installed("/bin/tool"), "#!/bin/sh\necho tool\n");
    EXPECT_EQ(fileMode(install + "/bin/tool"), 0755);
    EXPECT_EQ(md5Hex(installed("/big.bin")), md5Hex(kBigOne));
    EXPECT_EQ(filesBelow(install), pathsOf(two));
}
