/*
 * Gives each test a daemon of its own and talks to it through the agent tool. SetUp copies the
 * program and writes its settings but starts nothing; startWithLogFolder launches it and waits
 * until its socket exists, which agentSends and the helpers built on it depend on. The port,
 * socket path and log folder filled in by SetUp tie the settings, the messages and the log reading
 * to the same daemon.
 */
#include "daemon/tests/support/wardsvcd_process.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "log/src/log_reader.h"
#include "system_path.h"
#include "testing/test_root.h"

namespace fs = std::filesystem;

namespace wardtest {

const std::string kInstallFolder = "Library/Application Support/Fenwrel/VornApp";

void WardsvcdProcessTest::SetUp() {
    ::chmod(vorn::testing::root().c_str(), 0755);  // so that other users reach the socket
    const std::string install = vorn::testing::makeDir(kInstallFolder);
    m_program = install + "/Wardsvcd";
    fs::copy_file(WARDSVCD_PATH, m_program);
    // The port has to be chosen before writeSettings, which puts m_port into update.ini.
    m_port = freePort();
    writeSettings("envCount=0\n");
    vorn::testing::writeFile(kInstallFolder + "/cur_home__Wardsvcd.txt", "/Users/daemon\n");
    vorn::testing::makeDir("Users/Shared");
    vorn::testing::makeDir("Applications");
    m_logDir = vorn::testing::root() + "/Users/daemon/Library/Logs/Fenwrel";
    m_socket = system_path("/Users/Shared/daemon-and-svcd.sock");
}

// `general` belongs to [General] because it follows webPort directly; it needs its own final
// newline so that a header in `sections` starts a new line.
void WardsvcdProcessTest::writeSettings(const std::string& general, const std::string& sections) {
    vorn::testing::writeFile(kInstallFolder + "/update.ini",
                             "[General]\nwebPort=" + std::to_string(m_port) + "\n" + general + sections);
}

// A failed ASSERT leaves this helper alone; the calling test goes on unless it checks
// HasFatalFailure().
void WardsvcdProcessTest::startWithLogFolder() {
    fs::create_directories(m_logDir);
    ASSERT_TRUE(m_daemon.start({m_program}, {}, kDaemonStreams));
    ASSERT_TRUE(m_daemon.waitForOutput("begin init log file -> "));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(m_socket); }));
}

bool WardsvcdProcessTest::agentSends(const std::vector<std::string>& messages) {
    std::vector<std::string> argv = {VORN_AGENT_PATH, "-s", m_socket, "-x", "-t", "20000", "--"};
    argv.insert(argv.end(), messages.begin(), messages.end());
    ChildProcess agent;
    return agent.start(argv, {}, kDaemonStreams) && agent.waitExit() == 0;
}

std::string WardsvcdProcessTest::languageLink(bool chinese) const {
    return vorn::testing::root() + "/Applications/" + (chinese ? "Fenwrel云会议.app" : "Kvex Parlomi.app");
}

bool WardsvcdProcessTest::routesLanguage(bool chinese) {
    if (!agentSends({chinese ? "daemon-to-svcd$user.lang.is.cn" : "daemon-to-svcd$user.lang.is.en"}))
        return false;
    // The daemon makes the link some time after the agent has ended, hence the polling.
    return waitUntil([&] { return fs::is_symlink(languageLink(chinese)); });
}

void WardsvcdProcessTest::endWithExit() {
    ASSERT_TRUE(agentSends({"exit"}));
    const int status = m_daemon.waitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// The directory is read in an unspecified order, so lines of different day files may not follow
// each other in time.
std::vector<std::string> WardsvcdProcessTest::logLines() {
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(m_logDir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("svcd_", 0) == 0 && entry.path().extension() == ".xlog")
            for (auto& line : vorn::logreader::ReadLogLines(entry.path().string())) lines.push_back(line);
    }
    return lines;
}

int WardsvcdProcessTest::countContaining(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos) ++n;
    return n;
}

}  // namespace wardtest
