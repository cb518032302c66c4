// The update road through the real Wardsvcd: the agent tool asks for a check
// on the daemon socket, the local update service answers, and the agent
// receives the status texts; the self-update runs the recording stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "daemon/tests/support/update_test_support.h"
#include "daemon/tests/support/wardsvcd_test_support.h"
#include "log/src/log_reader.h"
#include "system_path.h"
#include "testing/test_root.h"

using namespace updtest;
namespace fs = std::filesystem;

namespace {

// agentCheck keeps whatever contains "svcd-to-daemon", so a text with another method name after
// that part is also returned; this longer prefix belongs to the status texts alone.
const std::string kFrame = "svcd-to-daemon$SessionRouter.checkUpdate$";

// Whole strings are compared, so spacing counts: St(1, 10, 2) gives the frame followed by
// {"status": 1,"curPercent":10,"allPercent":2}, with a space after the first colon only.
std::string St(int status, int cur, int all) {
    return kFrame + "{\"status\": " + std::to_string(status) + ",\"curPercent\":" + std::to_string(cur) +
           ",\"allPercent\":" + std::to_string(all) + "}";
}

// A test calls startService, then startDaemon, then agentCheck. The daemon reads its hosts from
// the update.ini that startService writes, and the agent needs the socket that startDaemon waits
// for. A later publish puts a newer release in front of the running daemon.
class UpdateProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = vorn::testing::root();
        ::chmod(root.c_str(), 0755);
        install = system_path("/Library/Application Support/Fenwrel/VornApp");
        release = root + "/release";
        // Has to agree with the home written to cur_home__Wardsvcd.txt below: /Users/daemon, here
        // under the test root.
        logDir = root + "/Users/daemon/Library/Logs/Fenwrel";
        socket = system_path("/Users/Shared/daemon-and-svcd.sock");
        for (const std::string& dir :
             {install, logDir, system_path("/Users/Shared"), system_path("/Applications"),
              system_path("/Library/LaunchAgents"), system_path("/Library/LaunchDaemons")})
            fs::create_directories(dir);
        // The daemon runs from a copy inside the installation, because the self-update replaces
        // that very file.
        fs::copy_file(WARDSVCD_PATH, install + "/Wardsvcd");
        std::ofstream(install + "/cur_home__Wardsvcd.txt") << "/Users/daemon\n";
        std::ofstream(install + "/cur_user__Wardsvcd.txt") << "daemon\n";
        std::ofstream(install + "/com.fenwrel.mirvapp.plist") << "agent plist";
        std::ofstream(install + "/com.fenwrel.wardsvcd.plist") << "daemon plist";
        // What the installation has and the releases keep: listed with a
        // constant checksum, so they never change.
        kept = {{"/Wardsvcd", ReleaseFile::With("", true, "kept", 0)},
                {"/update.ini", ReleaseFile::With("", false, "kept", 0)},
                {"/com.fenwrel.mirvapp.plist", ReleaseFile::With("", false, "kept", 0)},
                {"/com.fenwrel.wardsvcd.plist", ReleaseFile::With("", false, "kept", 0)},
                {"/Resources/6/60000/app.js", {"js one"}}};
        // Only app.js stays a file with content of its own; the other four entries are marked
        // absent. A test that assigns a new value to one of them replaces the whole entry, mark
        // included.
        for (auto& [path, file] : kept) file.absent = path != "/Resources/6/60000/app.js";
        writeInstall(install, kept, "1", "6", "60000");
    }

    // The service serves `release`, a link to the published release folder.
    void publish(const Files& files, const std::string& version) {
        const std::string folder = root + "/release-" + version;
        writeRelease(folder, files, version);
        // The link is made under a second name and renamed over the first. Creating it directly
        // would fail on the second publish, when `release` already exists, while the rename swaps
        // release 1 for release 2 in one step under the running service.
        fs::create_symlink(folder, release + ".new");
        fs::rename(release + ".new", release);
    }

    void startService(const Files& files, const std::string& version,
                      const std::vector<std::string>& args = {}, bool primaryDown = false) {
        publish(files, version);
        service = std::make_unique<UpdateService>(release, args);
        ASSERT_TRUE(service->started());
        // With primaryDown the closed port becomes the primary download host and the service the
        // fallback. The check address stays on the service either way, so only downloads meet the
        // dead host.
        const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort());
        // Written after the service has started, since its base address goes into the settings,
        // and before the daemon starts.
        std::ofstream(install + "/update.ini")
            << "[General]\nenvCount=1\ncurrentEnv=envA\nwebPort=" << wardtest::freePort()
            << "\nprimaryDownloadHost=" << (primaryDown ? closed : service->base())
            << "\nfallbackDownloadHost=" << (primaryDown ? service->base() : "") << "\n"
            << "[env0]\ndru_p=envA\na=6\nsite=60000\ncheckUrl=" << service->base()
            << "/check\ndownUrl=" << service->base() << "/download\ntmpPath=" << root
            << "/tmp/\nstorePath=" << root << "/store\n";
    }

    // Starts the daemon and waits until its scheduled first check has ended.
    void startDaemon() {
        ASSERT_TRUE(daemon.start({install + "/Wardsvcd"}, root + "/daemon.out"));
        ASSERT_TRUE(wardtest::waitUntil([&] { return fs::exists(socket); }, std::chrono::seconds(30)));
        // Waiting for this log line keeps the scheduled check apart from the agent's. Whatever a
        // test publishes afterwards is first found by the agent's check.
        ASSERT_TRUE(wardtest::waitUntil([&] { return logCount("InitNextTime,ret:") >= 1; },
                                        std::chrono::seconds(60)));
    }

    // Counts matching lines, not occurrences: a line holding `part` twice adds 1. With the error
    // code, a folder that cannot be opened gives an empty walk and the count 0 instead of an
    // exception, so polling can go on.
    int logCount(const std::string& part) {
        int n = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(logDir, ec)) {
            if (entry.path().extension() != ".xlog") continue;
            for (const std::string& line : vorn::logreader::ReadLogLines(entry.path().string()))
                n += line.find(part) != std::string::npos;
        }
        return n;
    }

    // Plays the agent: sends one check request and gives the `count` texts received.
    std::vector<std::string> agentCheck(const std::string& command, int count) {
        Program agent;
        const std::string out = root + "/agent.out";
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The tool's limit of 60 s is shorter than the 90 s waited for its exit,
        // so the tool gives up first.
        EXPECT_TRUE(agent.start({VORN_AGENT_PATH, "-s", socket, "-n", std::to_string(count), "-t", "60000",
                                 "--", "daemon-to-svcd$SessionRouter.checkUpdate$envA$1001$42$" + command},
                                out));
        EXPECT_EQ(agent.waitExit(90), 0);
        std::vector<std::string> texts;
        std::istringstream lines(readAll(out));
        for (std::string line; std::getline(lines, line);) {
            // Only the first space separates the time from the text; the text has spaces of its
            // own, as after "status":.
            size_t space = line.find(' ');  // "HH:MM:SS.mmm text"
            if (space != std::string::npos && line.find("svcd-to-daemon") != std::string::npos)
                texts.push_back(line.substr(space + 1));
        }
        return texts;
    }

    std::string root, install, release, logDir, socket;
    Files kept;
    std::unique_ptr<UpdateService> service;
    // Declared after the service, so it is destroyed before it.
    Program daemon;
};

}  // namespace

TEST_F(UpdateProcessTest, UpToDateInstallationReportsNewestVersion) {
    startService(kept, "1");
    startDaemon();
    EXPECT_EQ(agentCheck("--cmd", 4),
              (std::vector<std::string>{St(1, 0, 0), St(1, 10, 2), St(0, 100, 100), St(3, 100, 100)}));
    // The siteId 1001 and user_id 42 come from the agent's command and v=1 from the installed
    // version, which ties the request to the agent's check.
    EXPECT_EQ(service->countRequests("GET /check?dru_p=envA&a=6&s=60000&sk=&ct=&siteId=1001&user_id=42&v=1"),
              1);
    // Nothing was installed, so the daemon is still running and has to be told to end.
    Program bye;
    ASSERT_TRUE(
        bye.start({VORN_AGENT_PATH, "-s", socket, "-x", "-t", "20000", "--", "exit"}, root + "/bye.out"));
    EXPECT_EQ(bye.waitExit(), 0);
    int status = daemon.waitExit();
    ASSERT_TRUE(WIFEXITED(status));
}

TEST_F(UpdateProcessTest, SelfUpdateInstallsTheStoreAndRestartsThroughTheScripts) {
    CommandStandIns standIns(root + "/stand-ins");
    Files v2 = kept;
    v2["/Resources/6/60000/app.js"] = {"js two"};
    v2["/Mirvapp.app/Contents/MacOS/Mirvapp"] = {"agent two", true};
    v2["/Wardsvcd"] = {"daemon two", true};
    // Release 2 is out before the daemon starts, so the scheduled check already downloads it. The
    // agent's check then goes from status 1 straight to 5, without the status 2 texts of a
    // download.
    startService(v2, "2");
    startDaemon();  // the scheduled check fills the store
    ASSERT_EQ(readAll(root + "/store/Wardsvcd"), "daemon two");
    // The scheduled check fills the store but leaves the installation alone.
    EXPECT_EQ(readAll(install + "/Resources/6/60000/app.js"), "js one");

    // The command holds a quote, a semicolon, a command substitution and the "$" that also
    // separates the message's fields. It must arrive whole, as one argument, and never be run by a
    // shell.
    const std::string command = "--site 'a b';$(touch x)";
    EXPECT_EQ(agentCheck(command, 5), (std::vector<std::string>{St(1, 0, 0), St(1, 10, 2), St(5, 100, 100),
                                                                St(6, 100, 100), St(3, 100, 100)}));
    // The daemon stops itself after the status 6.
    int status = daemon.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // The scripts may still be working when the daemon has ended, so the test waits for their last
    // command, the one that opens the app.
    ASSERT_TRUE(wardtest::waitUntil([&] {
        std::vector<std::string> lines = standIns.lines();
        return !lines.empty() && lines.back().rfind("sudo|-u|daemon|open|", 0) == 0;
    }));
    const std::string agentPlist = system_path("/Library/LaunchAgents/com.fenwrel.mirvapp.plist");
    const std::string daemonPlist = system_path("/Library/LaunchDaemons/com.fenwrel.wardsvcd.plist");
    // The full list is compared, so an extra, missing or reordered command fails. The agent is
    // unloaded, killed and loaded again with its new plist, then the daemon's plist is reloaded,
    // and last the agent is restarted around the killing of the client programs.
    EXPECT_EQ(
        standIns.lines(),
        (std::vector<std::string>{
            "sudo|-u|daemon|launchctl|unload|" + agentPlist, "pkill|-9|Mirvapp",
            "chown|root:wheel|" + agentPlist, "sudo|-u|daemon|launchctl|load|" + agentPlist,
            "launchctl|unload|" + daemonPlist, "launchctl|load|" + daemonPlist,
            "sudo|-u|daemon|launchctl|unload|" + agentPlist, "killall|VornRoute|VornClient",
            "sudo|-u|daemon|launchctl|load|" + agentPlist,
            "sudo|-u|daemon|open|" + install + "/Resources/6/60000/VornRoute.app|--args|/s|" + command}));
    EXPECT_EQ(readAll(install + "/Wardsvcd"), "daemon two");
    EXPECT_EQ(readAll(install + "/Mirvapp.app/Contents/MacOS/Mirvapp"), "agent two");
    EXPECT_EQ(readAll(install + "/Resources/6/60000/app.js"), "js two");
    EXPECT_EQ(readAll(install + "/VornCommand.txt"), command);
    // A file named x in either folder would mean that $(touch x) was executed.
    EXPECT_FALSE(fs::exists(install + "/x"));
    EXPECT_FALSE(fs::exists(root + "/x"));
}

TEST_F(UpdateProcessTest, ChangedFilesComeFromTheFallbackHostWhenThePrimaryIsDown) {
    startService(kept, "1", {}, true);
    startDaemon();  // the scheduled check finds release 1 current
    Files v2 = kept;
    v2["/Resources/6/60000/app.js"] = {"js two"};
    v2["/lib/libnew.dylib"] = {"new library", true};
    // Published only now, so the store lacks these files and the agent's check has to download
    // them.
    publish(v2, "2");
    // During status 1 the total is a fifth of the current percentage: 10 gives 2, 50 gives 10, 100
    // gives 20. The download, status 2, carries the total on from 20 to 90.
    EXPECT_EQ(agentCheck("--cmd", 10),
              (std::vector<std::string>{St(1, 0, 0), St(1, 10, 2), St(1, 50, 10), St(1, 100, 20),
                                        St(2, 0, 20), St(2, 20, 25), St(2, 100, 90), St(5, 100, 100),
                                        St(6, 100, 100), St(3, 100, 100)}));
    // Two files changed, yet one download request is expected.
    EXPECT_EQ(service->countRequests("GET /upd/"), 1);  // from the fallback, the only host listening
    EXPECT_EQ(readAll(install + "/lib/libnew.dylib"), "new library");
    EXPECT_EQ(readAll(install + "/Resources/6/60000/app.js"), "js two");
    int status = daemon.waitExit();
    EXPECT_TRUE(WIFEXITED(status)) << status;
}

TEST_F(UpdateProcessTest, FileWithAWrongChecksumInstallsNothingAndReportsAnError) {
    startService(kept, "1", {"--wrong-checksum"});
    startDaemon();
    Files v2 = kept;
    v2["/Resources/6/60000/app.js"] = {"js two"};
    // Release 1 was current at the scheduled check, so the download that fails is the one the
    // agent asked for.
    publish(v2, "2");
    std::vector<std::string> texts = agentCheck("--cmd", 8);
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts.back(),
              "svcd-to-daemon$SessionRouter.updateError${\"status\": 4,\"message\":\"EnvUpdate::DownloadPro. "
              "Verify "
              "Error\"}");
    // Neither the installation nor the store may take the file that failed the check; both keep
    // release 1.
    EXPECT_EQ(readAll(install + "/Resources/6/60000/app.js"), "js one");
    EXPECT_EQ(readAll(root + "/store/Resources/6/60000/app.js"), "js one");
    Program bye;
    ASSERT_TRUE(
        bye.start({VORN_AGENT_PATH, "-s", socket, "-x", "-t", "20000", "--", "exit"}, root + "/bye.out"));
    EXPECT_EQ(bye.waitExit(), 0);
    EXPECT_NE(daemon.waitExit(), -1);
}
