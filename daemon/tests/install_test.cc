// The install into the install root: stale files, the launcher link, the
// uninstaller, and the self-update of the agent and the daemon through the
// copy scripts, with recording stand-ins for the system commands.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "daemon/tests/support/update_env_fixture.h"

using namespace updtest;
namespace fs = std::filesystem;

namespace {

void put(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << content;
}

}  // namespace

TEST_F(UpdateEnvTest, InstallRemovesStaleFilesButSparesStateFilesAndScripts) {
    for (const char* name :
         {"/cur_home__Wardsvcd.txt", "/cur_user__Wardsvcd.txt", "/VornCommand.txt", "/mirvappCopy.sh",
          "/wardsvcdCopy.sh", "/UninstallVornApp.log", "/old/deep/er/stale.bin", "/old/keep.txt"})
        put(install + name, "state");
    put(install + "/uninstallVornApp.app/Contents/Info.plist", "plist");
    put(install + "/VornRoute.app/Contents/Info.plist", "launcher");
    put(root + "/outside.txt", "not ours");
    fs::create_directories(system_path("/Applications"));
    Files v2b = v2;
    v2b["/old/keep.txt"] = {"state"};
    v2b["/uninstallVornApp.app/Contents/Info.plist"] = {"plist"};
    v2b["/VornRoute.app/Contents/Info.plist"] = {"launcher"};
    startService(v2b, "2");
    load();
    EXPECT_EQ(check().back(), St(3, 100, 100));

    // Stale: release 1's readme, with its emptied folder; and the deep file
    // with every folder it emptied, up to one that still holds a file.
    EXPECT_FALSE(exists(install + "/doc/readme.txt"));
    EXPECT_FALSE(exists(install + "/doc"));
    EXPECT_FALSE(exists(install + "/old/deep"));
    EXPECT_TRUE(exists(install + "/old/keep.txt"));
    for (const char* name : {"/cur_home__Wardsvcd.txt", "/cur_user__Wardsvcd.txt", "/VornCommand.txt",
                             "/mirvappCopy.sh", "/wardsvcdCopy.sh", "/UninstallVornApp.log"})
        EXPECT_EQ(installed(name), "state") << name;
    EXPECT_EQ(readAll(root + "/outside.txt"), "not ours");
    // The install manifest comes back as the store's.
    EXPECT_EQ(readAll(install + "/Resources/6/60000/Config.xml"), readAll(release + "/Config.xml"));
    // The launcher link is made again, the uninstaller copied to /Applications.
    EXPECT_EQ(fs::read_symlink(install + "/Resources/6/60000/VornRoute.app").string(),
              install + "/VornRoute.app");
    EXPECT_EQ(readAll(system_path("/Applications") + "/uninstallVornApp.app/Contents/Info.plist"), "plist");
}

TEST_F(UpdateEnvTest, StoreFilledByAScheduledCheckIsInstalledByTheNextRequest) {
    startService(v2, "2");
    load();
    // A scheduled check: no window, so its status 3 installs nothing.
    ASSERT_TRUE(envA->CheckUpdates());
    EXPECT_TRUE(process.texts().empty());
    EXPECT_EQ(readAll(store + "/bin/tool"), "#!/bin/sh\necho tool\n");
    EXPECT_FALSE(exists(install + "/bin/tool"));

    EXPECT_EQ(check(), (std::vector<std::string>{St(1, 0, 0), St(1, 10, 2), St(5, 100, 100), St(6, 100, 100),
                                                 St(3, 100, 100)}));
    EXPECT_EQ(installed("/bin/tool"), "#!/bin/sh\necho tool\n");
}

TEST_F(UpdateEnvTest, SelfUpdateReplacesTheAgentAndHandsTheDaemonToTheDetachedScript) {
    CommandStandIns standIns(root + "/stand-ins");
    put(install + "/cur_user__Wardsvcd.txt", "alice\n");
    put(install + "/com.fenwrel.mirvapp.plist", "agent plist");
    put(install + "/com.fenwrel.wardsvcd.plist", "daemon plist");
    fs::create_directories(system_path("/Library/LaunchAgents"));
    fs::create_directories(system_path("/Library/LaunchDaemons"));
    Files v3 = v2;
    const std::string info = "/Mirvapp.app/Contents/Info 'a'; b.plist";  // one argument all the same
    v3[info] = {"agent info"};
    v3["/Mirvapp.app/Contents/MacOS/Mirvapp"] = {"agent two", true};
    v3["/Wardsvcd"] = {"daemon two", true};
    v3["/cur_user__Wardsvcd.txt"] = {"alice\n"};
    v3["/com.fenwrel.mirvapp.plist"] = {"agent plist"};
    v3["/com.fenwrel.wardsvcd.plist"] = {"daemon plist"};
    startService(v3, "3");
    load();
    // Were the command ever pasted into a shell, it would leave the marker file.
    const std::string injected = vorn::testing::root() + "/injected";
    const std::string command = "--url 'it''s'; touch " + injected + " $HOME";
    EXPECT_EQ(check(command).back(), St(3, 100, 100));

    const std::string agentPlist = system_path("/Library/LaunchAgents/com.fenwrel.mirvapp.plist");
    const std::string daemonPlist = system_path("/Library/LaunchDaemons/com.fenwrel.wardsvcd.plist");
    const std::string link = install + "/Resources/6/60000/VornRoute.app";
    ASSERT_TRUE(wardtest::waitUntil([&] {
        std::vector<std::string> lines = standIns.lines();
        return !lines.empty() && lines.back().rfind("sudo|-u|alice|open|", 0) == 0;
    }));
    EXPECT_EQ(standIns.lines(), (std::vector<std::string>{
                                    // the agent script, once per agent file during the copy loop
                                    "sudo|-u|alice|launchctl|unload|" + agentPlist,
                                    "pkill|-9|Mirvapp",
                                    "chown|root:wheel|" + agentPlist,
                                    "sudo|-u|alice|launchctl|load|" + agentPlist,
                                    "sudo|-u|alice|launchctl|unload|" + agentPlist,
                                    "pkill|-9|Mirvapp",
                                    "chown|root:wheel|" + agentPlist,
                                    "sudo|-u|alice|launchctl|load|" + agentPlist,
                                    // the detached daemon script, after status 6
                                    "launchctl|unload|" + daemonPlist,
                                    "launchctl|load|" + daemonPlist,
                                    "sudo|-u|alice|launchctl|unload|" + agentPlist,
                                    "killall|VornRoute|VornClient",
                                    "sudo|-u|alice|launchctl|load|" + agentPlist,
                                    "sudo|-u|alice|open|" + link + "|--args|/s|" + command,
                                }));
    EXPECT_EQ(installed("/Mirvapp.app/Contents/MacOS/Mirvapp"), "agent two");
    EXPECT_EQ(fileMode(install + "/Mirvapp.app/Contents/MacOS/Mirvapp"), 0755);
    EXPECT_EQ(installed(info), "agent info");
    EXPECT_EQ(fileMode(install + info), 0644);
    EXPECT_EQ(envA->m_strMirvappDst, install + "/Mirvapp.app/Contents/MacOS/Mirvapp");  // the last agent file
    EXPECT_EQ(installed("/Wardsvcd"), "daemon two");
    EXPECT_EQ(fileMode(install + "/Wardsvcd"), 0755);
    EXPECT_EQ(readAll(agentPlist), "agent plist");
    EXPECT_EQ(readAll(daemonPlist), "daemon plist");
    EXPECT_EQ(installed("/VornCommand.txt"), command);
    EXPECT_FALSE(fs::exists(injected));
    EXPECT_EQ(fileMode(install + "/VornCommand.txt"), 0644);
    EXPECT_EQ(fileMode(install + "/mirvappCopy.sh"), 0755);
    EXPECT_EQ(fileMode(install + "/wardsvcdCopy.sh"), 0755);
    EXPECT_TRUE(exists(system_path("/Library/Application Support/Fenwrel/temp/wardsvcdCopy.log")));
    EXPECT_TRUE(manager.getIsExitFlag());
}

// A store that cannot be installed whole: one error text, nothing replaced.
struct StoreCase {
    const char* name;
    Files store;  // written over release 1 in the store, manifest version 1
    std::string error;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class StoreRefusedTest : public UpdateEnvTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(StoreRefusedTest, InstallsNothing) {
    Files files = v1;
    for (const auto& [path, file] : GetParam().store) files[path] = file;
    writeInstall(store, files, "1", "6", "60000");
    startService(v1, "1");  // the service finds the store current: the install starts at once
    load();
    std::vector<std::string> texts = check();
    EXPECT_NE(std::find(texts.begin(), texts.end(), GetParam().error), texts.end());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), St(6, 100, 100)), 0);
    EXPECT_EQ(installed("/Resources/6/60000/app.js"), "js one");
    EXPECT_FALSE(exists(install + "/bin/tool"));
    EXPECT_TRUE(exists(install + "/doc/readme.txt"));
    EXPECT_FALSE(exists(root + "/escape.txt"));
    EXPECT_FALSE(manager.getIsExitFlag());
}

INSTANTIATE_TEST_SUITE_P(
    Store, StoreRefusedTest,
    ::testing::Values(
        StoreCase{"ChangedFileMissing",
                  {{"/Resources/6/60000/app.js", {"js two"}}, {"/bin/tool", ReleaseFile::Absent()}},
                  Er(5, "EnvUpdate::installByStorePathPro ERROR. store file missing")},
        StoreCase{"PathClimbsOut",
                  {{"/Resources/6/60000/app.js", {"js two"}}, {"/../escape.txt", ReleaseFile::Absent()}},
                  Er(5, "EnvUpdate::installByStorePathPro ERROR. unsafe path")}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

TEST(UpdateScriptsTest, ScriptsKeepNoDescriptorOfTheDaemon) {
    const std::string root = vorn::testing::root();
    const std::string standIns = root + "/fd-stand-ins", record = root + "/fds.log";
    for (const char* name : {"launchctl", "pkill", "killall", "open", "sudo", "chown"}) {
        put(standIns + "/" + name,
            "#!/bin/sh\n[ -e /proc/$$/fd/77 ] && s=inherited || s=clean\n"
            "echo \"$(basename \"$0\") $s\" >> \"" +
                record + "\"\n");
        chmod((standIns + "/" + name).c_str(), 0755);
    }
    const std::string oldPath = getenv("PATH");
    setenv("PATH", (standIns + ":" + oldPath).c_str(), 1);
    fs::create_directories(EnvUpdate::InstallRoot());
    put(root + "/new", "new");
    // Like the daemon's sockets: not close-on-exec.
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(dup2(sock, 77), 77);

    EnvUpdate env;
    env.CopyMirvapp(root + "/new", root + "/agent");
    env.startDetached("", root + "/new", root + "/daemon");
    auto lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(readAll(record));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    EXPECT_TRUE(wardtest::waitUntil([&] { return lines().size() == 10; }));  // 4 agent, 6 daemon commands
    for (const std::string& line : lines()) EXPECT_EQ(line.substr(line.find(' ')), " clean") << line;
    close(77);
    close(sock);
    setenv("PATH", oldPath.c_str(), 1);
}
