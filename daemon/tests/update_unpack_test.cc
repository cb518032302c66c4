// The unpack of a release of many files: the archive's directory is read in
// batches and each batch's files are written several at a time, every file
// still written once, whole, and checked against its manifest entry.
#include <string>

#include "daemon/tests/support/update_env_fixture.h"

using namespace updtest;

TEST_F(UpdateEnvTest, ReleaseOfManyFilesArrivesWhole) {
    Files files = v2;
    for (int i = 0; i < 1200; ++i) {
        const std::string path = "/many/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
        files[path] = {"file " + std::to_string(i) + std::string(i % 97, '.'), i % 3 == 0};
    }
    startService(files, "2");
    load();
    EXPECT_EQ(check().back(), St(3, 100, 100));
    for (const auto& [path, file] : files) {
        ASSERT_EQ(installed(path), file.content) << path;
        ASSERT_EQ(readAll(store + path), file.content) << path;
        ASSERT_EQ(fileMode(install + path), file.executable ? 0755 : 0644) << path;
    }
}
