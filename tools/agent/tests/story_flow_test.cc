// The suite's flows end to end, each in its own root: the real Wardsvcd, the
// local update service, the agent relay and VornRoute started by the relay,
// whose page (tools/agent/pages/update.htm) asks for the check and echoes
// every report it is given ("page.shows"), so that the relay's output shows
// what reached the page.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/src/log_reader.h"
#include "testing/child_process.h"
#include "testing/socket_peers.h"
#include "testing/test_root.h"

namespace fs = std::filesystem;
using vorn::testing::readFile;
using vorn::testing::writeFile;

namespace {

const std::string kInstall = "Library/Application Support/Fenwrel/VornApp";
const std::string kCheckFrame =
    "daemon-to-svcd$SessionRouter.checkUpdate$demo$1001$42$--site 1001 --user 42 --title 'demo meeting'";
const std::string kPageShows = "launcher -> agent  premeeting-to-daemon$page.shows$";

bool waitUntil(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A program of the flow on the shared child runner, its output and error
// lines read as one text.
class Child {
public:
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        using vorn::testing::ChildProcess;
        return m_process.start(argv, env, ChildProcess::kOutput | ChildProcess::kErrors);
    }
    std::string output() {
        std::string text;
        for (const std::string& line : m_process.output()) text += line + "\n";
        for (const std::string& line : m_process.errors()) text += line + "\n";
        return text;
    }
    // Waits until an output line contains `text`.
    bool waitFor(const std::string& text, int seconds = 60) {
        return m_process.waitForOutput(text, 1, std::chrono::seconds(seconds));
    }
    // Sends `sig` (none for 0) and gives the exit status; -1 when it did not end within `seconds`.
    int stop(int sig, int seconds = 30) {
        if (sig != 0) m_process.signal(sig);
        const int status = m_process.waitExit(std::chrono::seconds(seconds));
        if (status == -1) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    vorn::testing::ChildProcess m_process;
};

std::string md5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The lines of `text` that contain `part`, from `part` on.
std::vector<std::string> linesFrom(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(part);
        if (at != std::string::npos) found.push_back(line.substr(at + part.size()));
    }
    return found;
}

class StoryFlow : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = vorn::testing::root();
        chmod(m_root.c_str(), 0755);
        m_install = m_root + "/" + kInstall;
        m_user = getpwuid(getuid())->pw_name;
        m_home = vorn::testing::makeDir("Users/" + m_user);
        m_logs = vorn::testing::makeDir("Users/" + m_user + "/Library/Logs/Fenwrel");
        for (const char* folder :
             {"Users/Shared", "Applications", "Library/LaunchAgents", "Library/LaunchDaemons", "stand-ins"})
            vorn::testing::makeDir(folder);
        fs::create_directories(m_install);
        fs::copy_file(VORN_WARDSVCD_PATH, m_install + "/Wardsvcd");
        fs::copy(VORN_ROUTE_BUNDLE, m_install + "/VornRoute.app",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        writeFile(kInstall + "/cur_home__Wardsvcd.txt", "/Users/" + m_user + "\n");
        writeFile(kInstall + "/cur_user__Wardsvcd.txt", m_user + "\n");
        writeFile(kInstall + "/com.fenwrel.mirvapp.plist", "agent launch item\n");
        writeFile(kInstall + "/com.fenwrel.wardsvcd.plist", "daemon launch item\n");
        // The commands of the self-update only record themselves.
        for (const char* name : {"launchctl", "pkill", "killall", "open", "sudo", "chown"}) {
            const std::string path =
                writeFile(std::string("stand-ins/") + name,
                          "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> \"$VORN_ROOT/commands.log\"\n");
            chmod(path.c_str(), 0755);
        }
        const std::string tessel = vorn::testing::makeDir("tessel");
        chmod(tessel.c_str(), 0700);
        m_env = {"HOME=" + m_home, "TESSEL_RUNTIME_DIR=" + tessel,
                 "VORN_REACHABILITY_FEED=" + writeFile("reachability", "0x20002\n")};
        unsetenv("DISPLAY");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        m_webPort = vorn::testing::freePort();
        m_servicePort = vorn::testing::freePort();
    }

    void useUpdatePage() {
        fs::copy_file(VORN_UPDATE_PAGE, m_install + "/VornRoute.app/Contents/Resources/index.htm",
                      fs::copy_options::overwrite_existing);
    }

    // A manifest of version `version`: the files of `release` with their
    // digests, and every other file of the install root as kept.
    std::string manifest(const std::string& release, const std::string& version) {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n";
        std::vector<std::string> listed;
        for (const auto& entry : fs::recursive_directory_iterator(release)) {
            if (!entry.is_regular_file() || entry.path().filename() == "Config.xml") continue;
            const std::string path = entry.path().string().substr(release.size());
            const std::string bytes = readFile(entry.path().string());
            xml += "  <file path=\"" + path + "\" version=\"" + version + "\" checksum=\"" + md5(bytes) +
                   "\" size=\"" + std::to_string(bytes.size()) + "\"/>\n";
            listed.push_back(path);
        }
        for (const std::string& path : m_kept)
            if (std::find(listed.begin(), listed.end(), path) == listed.end() &&
                path.find("Config.xml") == std::string::npos)
                xml += "  <file path=\"" + path + "\" version=\"" + version +
                       "\" checksum=\"kept\" size=\"0\"/>\n";
        return xml + "</Config>\n";
    }

    // Release 1 installed; the service serves release 2 and answers with the
    // manifest in served.xml, which starts as release 1's.
    void prepareReleases() {
        writeFile("release1/lib/libmedia.dylib", "media, release 1\n");
        writeFile("release1/Resources/6/60000/notes.txt", "notes, release 1\n");
        writeFile("release2/lib/libmedia.dylib", "media, release 2, a longer text\n");
        writeFile("release2/lib/libwhiteboard.dylib", "whiteboard, new in release 2\n");
        writeUpdateIni(1);
        // What the installation holds besides the releases' files stays as it is.
        for (const auto& entry : fs::recursive_directory_iterator(m_install))
            if (entry.is_regular_file()) m_kept.push_back(entry.path().string().substr(m_install.size()));
        fs::copy(m_root + "/release1", m_install,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const std::string first = manifest(m_root + "/release1", "1");
        writeFile(kInstall + "/Resources/6/60000/Config.xml", first);
        writeFile("served.xml", first);
        m_release2Manifest = manifest(m_root + "/release2", "2");
    }

    void writeUpdateIni(int envs) {
        const std::string base = "http://127.0.0.1:" + std::to_string(m_servicePort);
        std::string ini = "[General]\nenvCount=" + std::to_string(envs) +
                          "\ncurrentEnv=demo\nwebPort=" + std::to_string(m_webPort) +
                          "\nprimaryDownloadHost=" + base + "\nfallbackDownloadHost=\n";
        if (envs > 0)
            ini += "[env0]\ndru_p=demo\na=6\nsite=60000\nskin=default\nct=mac\ncheckUrl=" + base +
                   "/check\ndownUrl=" + base + "/download\ntmpPath=" + m_root +
                   "/Library/Application Support/Fenwrel/temp/update/\nstorePath=" + m_root +
                   "/Library/Application Support/Fenwrel/store\n";
        writeFile(kInstall + "/update.ini", ini);
    }

    // Its archives go into the root: the test's end kills the service, which
    // cannot then remove a folder of its own.
    bool startService(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {
            VORN_UPDATE_SERVICE_PATH, "--release", m_root + "/release2",          "--manifest",
            m_root + "/served.xml",   "--port",    std::to_string(m_servicePort), "--log",
            m_root + "/service.log",  "--work",    m_root + "/service-work"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return m_service.start(argv, m_env) &&
               waitUntil([&] { return vorn::testing::tcpConnect(m_servicePort) >= 0; }, 30);
    }
    bool startDaemon() {
        std::vector<std::string> env = m_env;
        env.push_back("PATH=" + m_root + "/stand-ins:" + std::getenv("PATH"));
        return m_daemon.start({m_install + "/Wardsvcd"}, env) &&
               waitUntil([&] { return fs::exists(m_root + "/Users/Shared/daemon-and-svcd.sock"); }, 60);
    }
    bool startRelay() {
        return m_relay.start({VORN_AGENT_RELAY_PATH, "-o", m_root + "/launcher.out"}, m_env) &&
               m_relay.waitFor("agent: connected to the daemon") && daemonAccepted();
    }
    // The relay's connect completes once the daemon's socket has queued it,
    // and what the daemon forwards before it accepts is dropped. The kernel
    // lists an accepted end under the address the daemon bound (the fresh
    // name beside the socket's path that it renamed onto the path: the
    // path, "." and a suffix) as connected (03) with an inode; one still in
    // the listen queue is connecting (02) without one.
    bool daemonAccepted() {
        const std::string socket = m_root + "/Users/Shared/daemon-and-svcd.sock";
        return waitUntil(
            [&] {
                std::ifstream table("/proc/net/unix");
                std::string line;
                std::getline(table, line);  // the heading
                while (std::getline(table, line)) {
                    std::istringstream fields(line);
                    std::string number, references, protocol, flags, type, state, inode, path;
                    fields >> number >> references >> protocol >> flags >> type >> state >> inode >> path;
                    if (path.rfind(socket + ".", 0) == 0 && state == "03" && inode != "0") return true;
                }
                return false;
            },
            60);
    }
    // The daemon's scheduled first check has ended (its next time is set).
    bool scheduledCheckDone() {
        return waitUntil(
            [&] {
                for (const auto& entry : fs::directory_iterator(m_logs))
                    if (entry.path().extension() == ".xlog")
                        for (const std::string& line : vorn::logreader::ReadLogLines(entry.path().string()))
                            if (line.find("InitNextTime,ret:") != std::string::npos) return true;
                return false;
            },
            60);
    }
    // A web page's request on the daemon's web service, answered at once.
    std::string webRequest(const std::string& target) {
        const int fd = vorn::testing::tcpConnect(static_cast<unsigned short>(m_webPort));
        if (fd < 0) return std::string();
        vorn::testing::writeAll(fd, vorn::testing::httpGet(target));
        const std::string answer = vorn::testing::readBytes(fd, vorn::testing::kWebReply.size());
        close(fd);
        return answer;
    }

    std::string m_root, m_install, m_user, m_home, m_logs, m_release2Manifest;
    std::vector<std::string> m_env, m_kept;
    unsigned short m_webPort = 0, m_servicePort = 0;
    Child m_service, m_daemon, m_relay;
};

TEST_F(StoryFlow, TheCheckFromThePageInstallsReleaseTwoAndEveryStatusReachesThePageInOrder) {
    useUpdatePage();
    prepareReleases();
    ASSERT_TRUE(startService());
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(scheduledCheckDone()) << m_daemon.output();
    // Release 2 is published.
    writeFile("served.xml.new", m_release2Manifest);
    fs::rename(m_root + "/served.xml.new", m_root + "/served.xml");
    ASSERT_TRUE(startRelay());

    ASSERT_EQ(webRequest("/6/60000/?cmd=open"), vorn::testing::kWebReply);
    ASSERT_TRUE(m_relay.waitFor(kPageShows + "SessionRouter.checkUpdate${\"status\": 3,"))
        << m_relay.output();

    const std::string out = m_relay.output();
    EXPECT_EQ(linesFrom(out, "agent -> daemon  "), std::vector<std::string>{kCheckFrame});
    const std::vector<std::string> expected = {"{\"status\": 1,\"curPercent\":0,\"allPercent\":0}",
                                               "{\"status\": 1,\"curPercent\":10,\"allPercent\":2}",
                                               "{\"status\": 1,\"curPercent\":50,\"allPercent\":10}",
                                               "{\"status\": 1,\"curPercent\":100,\"allPercent\":20}",
                                               "{\"status\": 2,\"curPercent\":0,\"allPercent\":20}",
                                               "{\"status\": 2,\"curPercent\":20,\"allPercent\":25}",
                                               "{\"status\": 2,\"curPercent\":100,\"allPercent\":90}",
                                               "{\"status\": 5,\"curPercent\":100,\"allPercent\":100}",
                                               "{\"status\": 6,\"curPercent\":100,\"allPercent\":100}",
                                               "{\"status\": 3,\"curPercent\":100,\"allPercent\":100}"};
    // The daemon's reports, the frames the launcher got and what its page showed.
    std::vector<std::string> fromDaemon, toLauncher, onPage;
    for (const std::string& report : expected) {
        fromDaemon.push_back("svcd-to-daemon$SessionRouter.checkUpdate$" + report);
        toLauncher.push_back("daemon-to-premeeting$SessionRouter.checkUpdate$" + report);
        onPage.push_back("SessionRouter.checkUpdate$" + report);
    }
    std::vector<std::string> reports;
    for (const std::string& line : linesFrom(out, "daemon -> agent  "))
        if (line.find("SessionRouter.") != std::string::npos) reports.push_back(line);
    EXPECT_EQ(reports, fromDaemon);
    EXPECT_EQ(linesFrom(out, "agent -> launcher  "), toLauncher);
    EXPECT_EQ(linesFrom(out, kPageShows), onPage);

    // The page's picture, as the demo takes it.
    Child picture;
    ASSERT_TRUE(picture.start({VORN_APPCTL_PATH, "window-snapshot", "index", m_root + "/page.png"}, m_env));
    EXPECT_EQ(picture.stop(0, 60), 0);
    EXPECT_EQ(picture.output(), "OK\n");
    EXPECT_EQ(readFile(m_root + "/page.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

    // Installed: the changed and the new file; the file no longer listed is gone.
    EXPECT_EQ(readFile(m_install + "/lib/libmedia.dylib"), "media, release 2, a longer text\n");
    EXPECT_EQ(readFile(m_install + "/lib/libwhiteboard.dylib"), "whiteboard, new in release 2\n");
    EXPECT_FALSE(fs::exists(m_install + "/Resources/6/60000/notes.txt"));
    // After the 6 the daemon stops itself; the relay ends the launcher it started.
    EXPECT_NE(m_daemon.stop(0, 60), -1);
    EXPECT_EQ(m_relay.stop(SIGTERM), 0);
    EXPECT_NE(m_relay.output().find("launcher -> agent  premeeting-to-daemon$front.app.close"),
              std::string::npos);
    EXPECT_NE(m_relay.output().find("agent: the launcher ended (status 0)"), std::string::npos);
}

TEST_F(StoryFlow, AMeetingPageInChromiumStartsTheLauncherOnce) {
    writeUpdateIni(0);
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(startRelay());

    Child page;
    ASSERT_TRUE(page.start({VORN_MEETING_PAGE_PATH, "--port", std::to_string(m_webPort), "--query",
                            "cmd=open&id=7", "--screenshot", m_root + "/meeting.png", VORN_MEETING_PAGE},
                           m_env));
    EXPECT_EQ(page.stop(0, 60), 0) << page.output();
    EXPECT_NE(page.output().find("page: done tcs_callback(true)"), std::string::npos) << page.output();
    EXPECT_EQ(readFile(m_root + "/meeting.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

    const std::string bundle = m_install + "/VornRoute.app";
    ASSERT_TRUE(m_relay.waitFor("launcher -> agent  premeeting-to-daemon$app.front.path$" + bundle))
        << m_relay.output();
    std::vector<std::string> fromDaemon = linesFrom(m_relay.output(), "daemon -> agent  ");
    EXPECT_EQ(fromDaemon, (std::vector<std::string>{"dummy_message_from_svcd.serice.to.deamon",
                                                    "svcd-to-daemon$svcd.call.premeeting$cmd=open&id=7"}));
    EXPECT_EQ(linesFrom(m_relay.output(), "agent: started the launcher ").size(), 1u);

    // A second request while it runs starts nothing.
    ASSERT_EQ(webRequest("/6/60001/?cmd=again"), vorn::testing::kWebReply);
    ASSERT_TRUE(m_relay.waitFor("agent: the launcher runs already"));
    EXPECT_EQ(linesFrom(m_relay.output(), "agent: started the launcher ").size(), 1u);
    EXPECT_EQ(m_relay.stop(SIGTERM), 0);
    EXPECT_NE(m_relay.output().find("agent: the launcher ended (status 0)"), std::string::npos);
    m_daemon.stop(SIGTERM);
}

TEST_F(StoryFlow, ARefusedCheckReachesThePageAsUpdateError) {
    useUpdatePage();
    prepareReleases();
    ASSERT_TRUE(startService({"--fail-check", "500"}));
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(startRelay());
    ASSERT_EQ(webRequest("/6/60000/?cmd=open"), vorn::testing::kWebReply);
    ASSERT_TRUE(m_relay.waitFor(kPageShows + "SessionRouter.updateError$")) << m_relay.output();

    const std::string out = m_relay.output();
    const std::vector<std::string> errors =
        linesFrom(out, "daemon -> agent  svcd-to-daemon$SessionRouter.updateError$");
    ASSERT_FALSE(errors.empty());
    const std::string error = errors.front();
    EXPECT_EQ(error.find("{\"status\": 1,\"message\":\""), 0u) << error;
    // Without a route, as the launcher's router takes it, and shown by the page as it came.
    EXPECT_NE(out.find("agent -> launcher  $SessionRouter.updateError$" + error + "\n"), std::string::npos)
        << out;
    EXPECT_EQ(linesFrom(out, kPageShows + "SessionRouter.updateError$").front(), error);
    EXPECT_EQ(linesFrom(out, kPageShows + "SessionRouter.checkUpdate${\"status\": 3").size(), 0u);
    EXPECT_EQ(readFile(m_install + "/lib/libmedia.dylib"), "media, release 1\n");
    EXPECT_EQ(m_relay.stop(SIGTERM), 0);
    m_daemon.stop(SIGTERM);
}

}  // namespace
