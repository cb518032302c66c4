// Requested checks end to end against the local update service: report
// sequences, the check request, and every error text of the check and the
// download.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "daemon/tests/support/update_env_fixture.h"

using namespace updtest;

// The service already holds the version that is installed, so the check ends after its first
// answer: no manifest is compared and no archive is asked for.
TEST_F(UpdateEnvTest, UpToDateServiceAnswersNeedUpdateFalse) {
    startService(v1, "1");
    load();
    EXPECT_EQ(check(),
              (std::vector<std::string>{St(1, 0, 0), St(1, 10, 2), St(0, 100, 100), St(3, 100, 100)}));
    // The store was seeded from the install root before the check asked with its version.
    EXPECT_EQ(readAll(store + "/lib/libcore.dylib"), "core one");
    std::vector<std::string> requests = service->requests();
    // A single request proves that no download followed. The fatal form is needed because the next
    // line reads requests[0].
    ASSERT_EQ(requests.size(), 1u);
    // The whole request line is compared, so the order of the parameters counts too. The final v=1
    // is the version read from the seeded store.
    EXPECT_EQ(requests[0], "GET /check?dru_p=envA&a=6&s=60000&sk=blue&ct=mac&siteId=1001&user_id=42&v=1");
}

// The full path of an update: check, manifest, archive, store, install. The other tests in this
// file vary one step of it and expect the reports to differ from that step on.
TEST_F(UpdateEnvTest, ChangedFilesAreDownloadedStoredAndInstalled) {
    startService(v2, "2");
    load();
    // The first four reports belong to the check and its manifest, the next three to the archive;
    // the last three follow once the files are unpacked.
    // FallbackHostServesTheArchiveWhenThePrimaryIsDown relies on these positions.
    EXPECT_EQ(check(), (std::vector<std::string>{St(1, 0, 0), St(1, 10, 2), St(1, 50, 10), St(1, 100, 20),
                                                 St(2, 0, 20), St(2, 20, 25), St(2, 100, 90), St(5, 100, 100),
                                                 St(6, 100, 100), St(3, 100, 100)}));
    // Only the two changed files were asked for, in path order (letter case ignored).
    EXPECT_EQ(service->countRequests("POST /download?dru_p=envA f=/bin/tool:2,/Resources/6/60000/app.js:2"),
              1);
    // app.js replaces an installed file, while /bin/tool is new in this release, so both ways of
    // placing a file are covered.
    EXPECT_EQ(installed("/Resources/6/60000/app.js"), "js two, longer");
    EXPECT_EQ(installed("/bin/tool"), "#!/bin/sh\necho tool\n");
    EXPECT_EQ(readAll(store + "/bin/tool"), "#!/bin/sh\necho tool\n");
    // The manifest reaches the install root and the store byte for byte as the service sent it.
    // The store's copy matters for later checks, which take their version from there.
    EXPECT_EQ(readAll(install + "/Resources/6/60000/Config.xml"), readAll(release + "/Config.xml"));
    EXPECT_EQ(readAll(store + "/Resources/6/60000/Config.xml"), readAll(release + "/Config.xml"));
    // Nothing installed is world-writable.
    EXPECT_EQ(fileMode(install + "/bin/tool"), 0755);
    // Modes differ by kind: the program gets its execute bits, the script file does not.
    EXPECT_EQ(fileMode(install + "/Resources/6/60000/app.js"), 0644);
    EXPECT_EQ(fileMode(install + "/bin"), 0755);
    EXPECT_EQ(process.exits(), 0);
    // The update leaves the exit flag raised, while the line above shows that no exit has been
    // counted by then.
    EXPECT_TRUE(manager.getIsExitFlag());
}

// An element without a path or checksum must neither count as a changed file nor stop the update,
// so the reports are the same ten as for the plain release 2.
TEST_F(UpdateEnvTest, ElementWithNeitherPathNorChecksumNamesNoFile) {
    startService(v2, "2");
    std::string xml = manifestXml(v2, "2");
    // The element goes in as the last child of the root. It repeats version 2 because the last
    // version in a manifest is the one that counts; another value would change the version of the
    // release.
    xml.insert(xml.rfind("</Config>"), "  <release version=\"2\"/>\n");  // carries the version only
    // Written after startService, which sets up the release, and before the check that fetches it.
    // The unnamed stream is closed at the end of this statement, so the file is complete when the
    // service reads it.
    std::ofstream(release + "/Config.xml", std::ios::trunc) << xml;
    load();
    EXPECT_EQ(check(), (std::vector<std::string>{St(1, 0, 0), St(1, 10, 2), St(1, 50, 10), St(1, 100, 20),
                                                 St(2, 0, 20), St(2, 20, 25), St(2, 100, 90), St(5, 100, 100),
                                                 St(6, 100, 100), St(3, 100, 100)}));
    EXPECT_EQ(installed("/bin/tool"), "#!/bin/sh\necho tool\n");
    // Compared with the edited text, which shows that the extra element is kept in the installed
    // manifest.
    EXPECT_EQ(readAll(install + "/Resources/6/60000/Config.xml"), xml);
}

// The version text decides whether the service offers a manifest, the checksums decide whether
// anything is downloaded. With "1b" against "1" the manifest is fetched and compared, but no file
// differs.
TEST_F(UpdateEnvTest, RemoteManifestEqualToStoreInstallsNothing) {
    startService(v1, "1b");  // another version text, the same files
    load();
    EXPECT_EQ(check(), (std::vector<std::string>{St(1, 0, 0), St(1, 10, 2), St(1, 50, 10), St(1, 100, 20),
                                                 St(0, 100, 100), St(3, 100, 100)}));
    // Without a POST no archive was asked for, which the reports alone would not prove.
    EXPECT_EQ(service->countRequests("POST"), 0);
}

TEST_F(UpdateEnvTest, FallbackHostServesTheArchiveWhenThePrimaryIsDown) {
    startService(v2, "2");
    // The primary address is a port that refuses connections, so the download has to move on to
    // the second host, which is the running service.
    load({{"General.primaryDownloadHost", "http://127.0.0.1:" + std::to_string(closedPort())},
          {"General.fallbackDownloadHost", service->base()}});
    std::vector<std::string> texts = check();
    // Guards the iterator range below, which would run past the end of a shorter list.
    ASSERT_GE(texts.size(), 7u);
    // Skips the four check reports at positions 0 to 3. The three download reports are the usual
    // ones: changing hosts adds no report and repeats none.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 4, texts.begin() + 7),
              (std::vector<std::string>{St(2, 0, 20), St(2, 20, 25), St(2, 100, 90)}));
    EXPECT_EQ(texts.back(), St(3, 100, 100));
    EXPECT_EQ(installed("/bin/tool"), "#!/bin/sh\necho tool\n");
}

// The bounds cost little disk: the endless archive is cut off at its bound
// and removed, and the entry that inflates without end stops at its size.
class UnboundedAnswerTest : public UpdateEnvTest {
protected:
    // Runs one check against a service started with `args` and measures what it leaves in the
    // temporary folder. The result of the check is not looked at here; the cases EndlessArchive
    // and EntryUnpackingPastItsSize expect the error texts for the same arguments.
    void expectBoundedTemporaryFiles(const std::vector<std::string>& args) {
        startService(v2, "2", args);
        load();
        check();
        // Stays 0 when the folder holds no regular file, which also passes.
        std::uintmax_t largest = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp))
            if (entry.is_regular_file()) largest = std::max(largest, entry.file_size());
        EXPECT_LE(largest, 128u * 1024) << "the temporary folder holds a file of " << largest << " bytes";
        const std::string tool = tmp + "pack/bin/tool";
        // The tool is there only if the unpack got as far as writing it and left it, so its
        // absence is fine. If present, it may not exceed the 20 bytes that release 2 gives it.
        if (exists(tool)) {
            EXPECT_LE(std::filesystem::file_size(tool), v2["/bin/tool"].content.size());
        }
    }
};

TEST_F(UnboundedAnswerTest, EndlessArchiveLeavesNoLargeFile) {
    expectBoundedTemporaryFiles({"--endless-archive"});
}

TEST_F(UnboundedAnswerTest, EntryInflatingPastItsSizeStopsThere) {
    expectBoundedTemporaryFiles({"--inflate-entry", "1048576"});
}

// One entry that cannot be written does not spoil the archive, whereas the entry in the case
// EntryClimbsOut fails the whole unpack.
TEST_F(UpdateEnvTest, ArchiveEntryThatCannotBeWrittenIsSkipped) {
    // An extra entry named past 511 bytes: cut there, its last component is
    // longer than a file name may be.
    startService(v2, "2", {"--long-entry"});
    load();
    EXPECT_EQ(check().back(), St(3, 100, 100));
    EXPECT_EQ(installed("/bin/tool"), "#!/bin/sh\necho tool\n");
}

// Each failure: one error text with its stage's status after the progress up
// to the failing step, and nothing installed.
struct FailureCase {
    // Becomes the last part of the test's name, so it must be unique and hold just letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    std::vector<std::string> serviceArgs;
    std::map<std::string, std::string> ini;  // "@SVC@" = 127.0.0.1:<port>, "@CLOSED@" = a refusing URL
    std::string error;
    // The default lets a case leave this out and serve release 2 unchanged. WrongSize replaces its
    // /bin/tool, while /bin/ghost is an additional entry.
    Files release = {};  // entries added to (or replacing those of) release 2
};

// GoogleTest finds this overload through the namespace of FailureCase, so it must stay beside the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// UpdateEnvTest is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class UpdateFailureTest : public UpdateEnvTest, public ::testing::WithParamInterface<FailureCase> {};

// Every case runs the same steps: build the release, start the service, fill in the addresses,
// check once, then compare the reports and the files on disk. A new way to fail needs no more than
// a row in the table below.
TEST_P(UpdateFailureTest, EndsWithItsErrorTextAndInstallsNothing) {
    const FailureCase& c = GetParam();
    Files files = v2;
    // Works on a copy of v2, so the entries of one case do not reach the next. A path that exists
    // is replaced, another one is added.
    for (const auto& [path, file] : c.release) files[path] = file;
    startService(files, "2", c.serviceArgs);
    std::map<std::string, std::string> ini;
    // Key and value are copies, since the parameter is const and the value is edited below.
    for (auto [key, value] : c.ini) {
        for (auto [mark, text] : std::map<std::string, std::string>{
                 {"@SVC@", "127.0.0.1:" + std::to_string(service->port())},
                 {"@CLOSED@", "http://127.0.0.1:" + std::to_string(closedPort())}}) {
            size_t at = value.find(mark);
            // Replaces the first occurrence of a mark, so a value may hold each mark once.
            if (at != std::string::npos) value.replace(at, mark.size(), text);
        }
        ini[key] = value;
    }
    load(ini);
    std::vector<std::string> texts = check();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), c.error);
    // Together with the line above: the error is the last report and the only one of its kind, so
    // a failure is neither reported twice nor followed by progress.
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("E ", 0) == 0; }),
        1);
    // A failed update must not also report its end as a success. The comma in the searched text
    // keeps a longer number beginning with 3 from matching.
    for (const std::string& t : texts) EXPECT_EQ(t.find("\"status\": 3,"), std::string::npos) << t;
    EXPECT_EQ(installed("/Resources/6/60000/app.js"), "js one");
    // Release 1 has no /bin/tool, so its presence in either place would mean that part of release
    // 2 got through.
    EXPECT_FALSE(exists(install + "/bin/tool"));
    EXPECT_FALSE(exists(store + "/bin/tool"));
    // The store keeps the installed manifest, so a later check still asks with the old version and
    // is offered the update again.
    EXPECT_EQ(readAll(store + "/Resources/6/60000/Config.xml"),
              readAll(install + "/Resources/6/60000/Config.xml"));
    // Where "/../../escape.txt" and its backslash form in the table would lead if the path were
    // joined to a folder without a check.
    EXPECT_FALSE(exists(root + "/escape.txt"));
    EXPECT_FALSE(exists(root + "/climb.txt"));
    EXPECT_FALSE(exists(root + "/bin"));    // nothing unpacked beside the temporary folder
    EXPECT_EQ(envA->m_nCheckFailCount, 1);  // every failure counts for the retry rule
}

// The expected status follows the stage: 1 for the check, 2 for the download, 4 for unpacking and
// verifying. Texts are compared whole, so a spelling such as "nvUpdate" has to match what the
// updater sends. The archive names made of dots matter for the folder left once ".zip" is taken
// off: "..zip" leaves ".", the temporary folder itself, and "...zip" leaves "..", its parent.
INSTANTIATE_TEST_SUITE_P(
    Failures, UpdateFailureTest,
    ::testing::Values(
        FailureCase{"NoCheckUrl",
                    {},
                    {{"checkUrl", ""}},
                    Er(1, "EnvUpdate CheckUpdatesPro ERROR.strCheckUrl is empty")},
        FailureCase{
            "ServiceDown", {}, {{"checkUrl", "@CLOSED@/check"}}, Er(1, "nvUpdate DownloadConfigXml ERROR")},
        FailureCase{"NoTmpPath", {}, {{"tmpPath", ""}}, Er(1, "nvUpdate DownloadConfigXml ERROR")},
        FailureCase{"ErrorPage", {"--fail-check", "500"}, {}, Er(1, "parse remote Config.xml")},
        FailureCase{"NoDownUrl",
                    {},
                    {{"downUrl", ""}},
                    Er(2, "EnvUpdate DownloadPro.DownloadPro ERROR! strDownUrl is empty")},
        FailureCase{"PostRefused",
                    {},
                    {{"downUrl", "@CLOSED@/download"}},
                    Er(2, "EnvUpdate::DownloadPro. http1.Post Error")},
        FailureCase{"NoHeader", {"--no-header"}, {}, Er(2, "EnvUpdate::DownloadPro. No X-Vorn-File-Path")},
        FailureCase{"DownUrlWithoutScheme",
                    {},
                    {{"downUrl", "@SVC@/download"}},
                    Er(2, "EnvUpdate::DownloadPro ERROR. strZipDownloadUrl is empty")},
        FailureCase{
            "BothHostsFail",
            {},
            {{"General.primaryDownloadHost", "@CLOSED@"}, {"General.fallbackDownloadHost", "@CLOSED@"}},
            Er(2, "EnvUpdate::DownloadPro parlomi url ERROR. DownloadToFile Error")},
        // An error status is no transfer failure: its body fails the unpack.
        FailureCase{"ArchiveNotFound",
                    {"--fail-archive", "404"},
                    {},
                    Er(4, "EnvUpdate::DownloadPro. UnZipFile Error")},
        // A header value without ".zip" names no archive, so both downloads fail.
        FailureCase{"HeaderWithoutZip",
                    {"--archive-name", "pack.tar"},
                    {},
                    Er(2, "EnvUpdate::DownloadPro parlomi url ERROR. DownloadToFile Error")},
        FailureCase{"BodyDroppedNoFallback",
                    {"--drop-body"},
                    {},
                    Er(2, "EnvUpdate::DownloadPro parlomi url ERROR. DownloadToFile Error")},
        // What the service sends is bounded by the manifest: an answer past
        // the largest manifest, an archive past what its files can need, an
        // entry past its size.
        FailureCase{
            "HugeCheckAnswer", {"--huge-check", "67108864"}, {}, Er(1, "nvUpdate DownloadConfigXml ERROR")},
        FailureCase{"EndlessArchive",
                    {"--endless-archive"},
                    {},
                    Er(2, "EnvUpdate::DownloadPro parlomi url ERROR. DownloadToFile Error")},
        FailureCase{"EntryUnpackingPastItsSize",
                    {"--inflate-entry", "1048576"},
                    {},
                    Er(4, "EnvUpdate::DownloadPro. UnZipFile Error")},
        FailureCase{"CorruptArchive",
                    {"--corrupt-zip", "--store"},
                    {},
                    Er(4, "EnvUpdate::DownloadPro. UnZipFile Error")},
        // Safe forms: rejected whole, with the error report of their stage.
        FailureCase{"HeaderNamesAnotherHost",
                    {"--relative-header"},
                    {},
                    Er(2, "EnvUpdate::DownloadPro. Bad X-Vorn-File-Path")},
        FailureCase{"ArchiveNamedOnlyDotZip",
                    {"--archive-name", "..zip"},
                    {},
                    Er(2, "EnvUpdate::DownloadPro. Bad X-Vorn-File-Path")},
        FailureCase{"ArchiveUnpackingIntoTheParent",
                    {"--archive-name", "...zip"},
                    {},
                    Er(2, "EnvUpdate::DownloadPro. Bad X-Vorn-File-Path")},
        FailureCase{"ArchiveNameWithBackslash",
                    {"--archive-name", "..\\bin.zip"},
                    {},
                    Er(2, "EnvUpdate::DownloadPro. Bad X-Vorn-File-Path")},
        FailureCase{
            "EntryClimbsOut", {"--climb-entry"}, {}, Er(4, "EnvUpdate::DownloadPro. UnZipFile Error")},
        FailureCase{"WrongChecksum", {"--wrong-checksum"}, {}, Er(4, "EnvUpdate::DownloadPro. Verify Error")},
        FailureCase{"WrongSize",
                    {},
                    {},
                    Er(4, "EnvUpdate::DownloadPro. Verify Error"),
                    Files{{"/bin/tool", ReleaseFile::With("#!/bin/sh\necho tool\n", true, "", 999)}}},
        FailureCase{
            "Sha256Mismatch",
            {},
            {},
            Er(4, "EnvUpdate::DownloadPro. Verify Error"),
            Files{{"/bin/tool", ReleaseFile::With("#!/bin/sh\necho tool\n", true, std::string(64, 'a'))}}},
        FailureCase{"ChangedFileMissingFromArchive",
                    {},
                    {},
                    Er(4, "EnvUpdate::DownloadPro. Verify Error"),
                    Files{{"/bin/ghost", ReleaseFile::Absent()}}},
        FailureCase{"ManifestPathClimbsOut",
                    {},
                    {},
                    Er(1, "EnvUpdate CheckUpdatesPro ERROR. unsafe path in remote Config.xml"),
                    Files{{"/../../escape.txt", ReleaseFile::Absent()}}},
        FailureCase{"ManifestPathClimbsWithBackslashes",
                    {},
                    {},
                    Er(1, "EnvUpdate CheckUpdatesPro ERROR. unsafe path in remote Config.xml"),
                    Files{{"\\Resources\\..\\..\\escape.txt", ReleaseFile::Absent()}}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });
