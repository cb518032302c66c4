#include "daemon/tests/support/update_test_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "daemon/tests/support/wardsvcd_test_support.h"
#include "testing/test_root.h"

extern char** environ;

namespace fs = std::filesystem;

namespace updtest {

std::string md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

Program::~Program() {
    if (m_pid > 0 && !m_reaped) {
        kill(m_pid, SIGKILL);
        int status;
        waitpid(m_pid, &status, 0);
    }
}

bool Program::start(const std::vector<std::string>& argv, const std::string& outputFile) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int ret = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (ret != 0) m_pid = -1;
    return ret == 0;
}

int Program::waitExit(int seconds) {
    if (m_pid <= 0) return -1;
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

int fileMode(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

static void writeFile(const std::string& path, const std::string& content, int mode) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string manifestXml(const Files& files, const std::string& version) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n";
    for (const auto& [path, file] : files) {
        std::string checksum = file.checksum.empty() ? md5Hex(file.content) : file.checksum;
        int size = file.size < 0 ? static_cast<int>(file.content.size()) : file.size;
        xml += "  <file path=\"" + path + "\" version=\"" + version + "\" checksum=\"" + checksum +
               "\" size=\"" + std::to_string(size) + "\"/>\n";
    }
    return xml + "</Config>\n";
}

void writeRelease(const std::string& dir, const Files& files, const std::string& version) {
    for (const auto& [path, file] : files) {
        if (file.absent) continue;
        writeFile(dir + path, file.content, file.executable ? 0755 : 0644);
    }
    writeFile(dir + "/Config.xml", manifestXml(files, version), 0644);
}

void writeInstall(const std::string& root, const Files& files, const std::string& version,
                  const std::string& a, const std::string& site) {
    for (const auto& [path, file] : files) {
        if (!file.absent) writeFile(root + path, file.content, file.executable ? 0755 : 0644);
    }
    writeFile(root + "/Resources/" + a + "/" + site + "/Config.xml", manifestXml(files, version), 0644);
}

UpdateService::UpdateService(const std::string& release, const std::vector<std::string>& extraArgs) {
    // In the test's root, so that it goes with the root whatever happens to the test.
    std::string templ = vorn::testing::root() + "/vus-t.XXXXXX";
    std::string work = mkdtemp(&templ[0]);
    std::string portFile = work + "/port";
    m_log = work + "/requests.log";
    std::vector<std::string> argv = {
        VORN_UPDATE_SERVICE_PATH, "--release", release, "--port-file", portFile, "--log", m_log, "--work",
        work + "/archives"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        m_pid = -1;
        return;
    }
    wardtest::waitUntil([&] { return fs::exists(portFile); });
    m_port = static_cast<unsigned short>(std::atoi(readAll(portFile).c_str()));
}

UpdateService::~UpdateService() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status;
        waitpid(m_pid, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(fs::path(m_log).parent_path(), ec);
}

std::string UpdateService::base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::vector<std::string> UpdateService::requests() const {
    std::vector<std::string> lines;
    std::istringstream in(readAll(m_log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int UpdateService::countRequests(const std::string& part) const {
    int n = 0;
    for (const std::string& line : requests()) n += line.find(part) != std::string::npos;
    return n;
}

unsigned short closedPort() {
    // Bound but never listening: connections are refused.
    static int holder = -1;
    if (holder < 0) {
        holder = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

void RecordingProcess::add(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.push_back(text);
    m_changed.notify_all();
}

void RecordingProcess::UpdateProcess(int, const std::string& text) {
    add(text);
    if (onText) onText(text);
}
void RecordingProcess::UpdateError(int, const std::string& text) { add("E " + text); }
void RecordingProcess::NotifyProcessExit(int) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_exits;
    m_changed.notify_all();
}

std::vector<std::string> RecordingProcess::texts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
}

int RecordingProcess::exits() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_exits;
}

bool RecordingProcess::waitFor(const std::string& part) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
        for (const std::string& t : m_texts) {
            if (t.find(part) != std::string::npos) return true;
        }
        return false;
    });
}

CommandStandIns::CommandStandIns(const std::string& folder) {
    fs::create_directories(folder);
    m_record = folder + "/commands.log";
    const char* old = getenv("PATH");
    m_oldPath = old != nullptr ? old : "/usr/bin:/bin";
    for (const char* name : {"launchctl", "pkill", "killall", "open", "sudo", "chown"}) {
        std::string script =
            "#!/bin/sh\n"
            "line=\"$(basename \"$0\")\"\n"
            "for a in \"$@\"; do line=\"$line|$a\"; done\n"
            "printf '%s\\n' \"$line\" >> \"" +
            m_record + "\"\n";
        writeFile(folder + "/" + name, script, 0755);
    }
    m_path = folder + ":" + m_oldPath;
    setenv("PATH", m_path.c_str(), 1);
}

CommandStandIns::~CommandStandIns() { setenv("PATH", m_oldPath.c_str(), 1); }

std::vector<std::string> CommandStandIns::lines() const {
    std::vector<std::string> out;
    std::istringstream in(readAll(m_record));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace updtest
