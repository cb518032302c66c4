#include "daemon/Wardsvcd.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "FileUtil.h"
#include "daemon/LogFolder.h"
#include "daemon/interfaces/IUpdateManager.h"
#include "daemon/interfaces/InstallLayout.h"
#include "daemon/util/IniFile.h"
#include "daemon/util/WardSvcFileUtil.h"
#include "daemon/web_service/WebService.h"
#include "ipc/Tessel.h"
#include "log/src/appender.h"
#include "system_path.h"
#include "xlogger/xlogger.h"

namespace {

const char kTag[] = "Wardsvcd";
const char kWebPaths[2][10] = {"/6/60000/", "/6/60001/"};
const char kDummyMessage[] = "dummy_message_from_svcd.serice.to.deamon";
const std::string kWebReply = "tcs_callback(true)";

Wardsvcd* g_instance = nullptr;

namespace Layout = WardSvc::Layout;

std::string installPath(const char* name) { return Layout::InstallPath(name); }

// A home folder of this machine, resolved under the root like every fixed path.
std::string underRoot(const std::string& absolute) {
    return system_path(!absolute.empty() && absolute[0] == '/' ? absolute : "/" + absolute);
}

void lineToStdout(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool lookUpUser(const std::string& name, uid_t& uid) {
    if (name.empty()) return false;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    uid = found->pw_uid;
    return true;
}

// The user name of "cur_user__Wardsvcd.txt", without its line end.
std::string readConsoleUser() {
    std::FILE* file = std::fopen(installPath(Layout::kUserFile).c_str(), "rb");
    if (file == nullptr) return std::string();
    char buffer[256] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    std::string name(buffer, n);
    name = name.substr(0, name.find('\0'));
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' '))
        name.pop_back();
    return name;
}

}  // namespace

void initLogComponent(const std::string& logDir, const std::string& userName) {
    // The home is the part before the log folder's own path; what lies below
    // it is the user's to make, so it must be the user's or root's.
    const std::string suffix = std::string("/") + Layout::kLogFolder;
    const bool inHome = logDir.size() >= suffix.size() &&
                        logDir.compare(logDir.size() - suffix.size(), suffix.size(), suffix) == 0;
    const std::string home = inHome ? logDir.substr(0, logDir.size() - suffix.size()) : logDir;
    uid_t uid = 0;
    const bool haveUser = lookUpUser(userName, uid);
    int folder = -1;
    for (;;) {
        lineToStdout("wait to create file -> " + logDir);
        std::string refusal;
        folder = WardSvc::OpenUserLogFolder(logDir, home, haveUser, uid, refusal);
        if (folder >= 0) break;
        // A link or a stranger's folder anywhere on the way is refused: it
        // could make root give away, log into and expire another folder.
        if (!refusal.empty()) lineToStdout("refuse log folder -> " + logDir + ": " + refusal);
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    lineToStdout("begin init log file -> chown " + userName + " " + logDir);

    // Through the descriptor: the folder that was checked, whatever is at the path now.
    if (haveUser) ::fchown(folder, uid, gid_t(-1));

    xlogger_SetLevel(LevelInfo);
    appender_set_console_log(false);
    appender_bind_log_folder(logDir.c_str(), folder);
    appender_open(AppenderAsync, logDir.c_str(), Layout::kLogPrefix, "", false);
    lineToStdout(logDir);
}

Wardsvcd::Wardsvcd(IUpdateManager& envManager) : m_router(*this), m_envManager(envManager) {
    // Made now so that it is destroyed after this object, whose destructor stops it.
    yb::WebService::Instance();
    if (g_instance == nullptr) g_instance = this;
}

Wardsvcd::~Wardsvcd() {
    // Its threads report to this object.
    m_envManager.stop();
    yb::WebService::Instance().Stop();
    if (g_instance == this) g_instance = nullptr;
}

Wardsvcd* Wardsvcd::instance() { return g_instance; }

std::string Wardsvcd::readHomeFolder() {
    const std::string homeFile = installPath(Layout::kHomeFile);
    const uint32_t size = FileUtil::GetFileSize(homeFile);
    char buffer[1024] = {};
    if (std::FILE* file = std::fopen(homeFile.c_str(), "rb")) {
        // The last byte, the line end, is left out.
        const std::size_t wanted = size == 0 ? 0 : std::min<std::size_t>(size - 1, sizeof buffer - 1);
        if (wanted > 0 && std::fread(buffer, 1, wanted, file) == 0) buffer[0] = '\0';
        std::fclose(file);
    }
    return buffer;
}

void Wardsvcd::initialize(int, char**) {
    const std::string home = readHomeFolder();
    const std::string logDir = underRoot(home + "/" + Layout::kLogFolder);
    const std::size_t slash = home.rfind('/');
    const std::string userName = slash == std::string::npos ? home : home.substr(slash + 1);
    lineToStdout(userName);
    initLogComponent(logDir, userName);
}

bool Wardsvcd::execute() {
    std::thread body([this] { run(); });
    body.join();
    return true;
}

bool Wardsvcd::openChannel() {
    TesselBase* channel = nullptr;
    try {
        channel = createTessel(Layout::SocketPath().c_str(), &m_router, true,
                               [this](uid_t uid, pid_t) { return allowPeer(uid); });
    } catch (const std::system_error& error) {
        // The body runs on and tries again: the web service still answers.
        xerror2(kTag, "Wardsvcd::run create channel failed:%0, trying again", error.what());
    }
    std::lock_guard<std::mutex> lock(m_channelLock);
    m_channel = channel;
    return channel != nullptr;
}

void Wardsvcd::closeChannel() {
    TesselBase* channel;
    {
        std::lock_guard<std::mutex> lock(m_channelLock);
        channel = m_channel;
        m_channel = nullptr;
    }
    // Outside the lock: destroy waits for the loop thread, which may be
    // waiting for the lock inside a callback.
    if (channel) channel->destroy();
    // Held web requests are answered now, with nothing to forward them to.
    retryWebRequests();
}

void Wardsvcd::run() {
    bool haveChannel = openChannel();
    m_envManager.SetCommandProcess(this);
    xinfo2(kTag, "m_envManager.initialize,start Flag:%0", m_envManager.getStartFlag() ? "true" : "false");
    if (!m_envManager.getStartFlag()) m_envManager.initialize();

    xinfo2(kTag, "Wardsvcd::run WebService start");
    yb::WebService& web = yb::WebService::Instance();
    web.Stop();
    web.SetSessionLimit(webSessionLimit());
    m_webLog.setBudget(webLogBudget());
    web.Start(webServicePort());
    for (const char* path : kWebPaths) {
        const std::string uri = path;
        web.RegisterHandler(uri, [this, uri](const std::string& query, const std::string&) {
            return handleWebRequest(uri, query);
        });
    }
    xinfo2(kTag, "Wardsvcd::run WebService end");

    std::this_thread::sleep_for(std::chrono::seconds(5));
    // Without a channel neither "exit" nor the agent's reports get through:
    // keep trying, less often the longer it fails.
    auto retryGap = std::chrono::seconds(1);
    auto nextTry = std::chrono::steady_clock::now();
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        m_webLog.flush();
        if (!haveChannel && m_running && std::chrono::steady_clock::now() >= nextTry) {
            haveChannel = openChannel();
            nextTry = std::chrono::steady_clock::now() + retryGap;
            retryGap =
                std::min<std::chrono::seconds>(retryGap * 2, std::chrono::seconds(kChannelRetryMaxSeconds));
        }
    } while (m_running);
    // Before the channel closes and the program's objects go: a running
    // check ends first, and its last reports still reach the agent.
    m_envManager.stop();
    closeChannel();
}

void Wardsvcd::exit() {
    {
        std::lock_guard<std::mutex> lock(m_channelLock);
        if (m_channel) m_channel->stop();
    }
    m_running = false;
}

void Wardsvcd::NotifyProcessExit(int) { exit(); }

int Wardsvcd::makeSoftLinkImpl(bool chinese) {
    namespace fs = std::filesystem;
    const fs::path applications = system_path("/Applications");
    std::error_code error;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(applications, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name == "Kvex meeting" || name.rfind("Kvex Parlomi", 0) == 0 ||
            name.rfind("Fenwrel云会议", 0) == 0)
            doomed.push_back(it->path());
    }
    // remove_all takes a link itself away, never what it points to.
    for (const fs::path& entry : doomed) {
        std::error_code ignored;
        fs::remove_all(entry, ignored);
    }
    const fs::path target = installPath("VornRoute.app");
    const fs::path link = applications / (chinese ? "Fenwrel云会议.app" : "Kvex Parlomi.app");
    fs::create_symlink(target, link, error);
    return error ? 1 : 0;
}

void Wardsvcd::process(int kind, const std::string& text) {
    if (kind == 1) {
        handleVornRoutMsg(kind, text);
        xinfo2(kTag, "Wardsvcd::process,daemon.daemon.svcd.process message:%0", text);
    } else if (kind == 0) {
        if (text == "deamon.exit") {
            xinfo2(kTag, "Wardsvcd::process,daemon.svcd.process message:%0", text);
            exit();
        } else {
            const std::string frame = "svcd-to-daemon" + text;
            xinfo2(kTag, "Wardsvcd::process,daemon.svcd.process dispatch command to daemon:%0", frame);
            sendToAgent(frame);
        }
    } else {
        xinfo2(kTag, "Wardsvcd::process,daemon.svcd.process message:%0", text);
    }
}

void Wardsvcd::handleVornRoutMsg(int, const std::string& text) {
    xinfo2(kTag, "Wardsvcd::handleVornRoutMsg:%0", text);
    // env$siteId$userId$command; the command may hold further "$". A field
    // whose closing "$" is missing takes the rest and the later ones are empty.
    std::string fields[4];
    std::size_t start = 0;
    for (int i = 0; i < 4 && start != std::string::npos; ++i) {
        const std::size_t mark = i < 3 ? text.find('$', start) : std::string::npos;
        fields[i] = text.substr(start, mark == std::string::npos ? std::string::npos : mark - start);
        start = mark == std::string::npos ? mark : mark + 1;
    }
    const std::string& env = fields[0];
    const std::string& siteId = fields[1];
    const std::string& userId = fields[2];
    const std::string& command = fields[3];
    xinfo2(kTag, "Wardsvcd::handleVornRoutMsg:command:%0, strEnv:%1, strVornCommand:%2, siteId:%3, userId:%4",
           text, env, command, siteId, userId);
    if (text == "SessionRouter.CancelDownload")
        m_envManager.cancelInstall(true);
    else
        m_envManager.checkUpdate(env, siteId, userId, command);
}

void Wardsvcd::UpdateProcess(int, const std::string& text) {
    const std::string frame = "svcd-to-daemon$SessionRouter.checkUpdate$" + text;
    xinfo2(kTag, "command:%0", text.size());
    xinfo2(kTag, "Wardsvcd::UpdateProcess:%0", text);
    xinfo2(kTag,
           "Wardsvcd::UpdateProcess,daemon.svcd.process dispatch command to daemon:%0 ,message count: %1",
           frame, text.size());
    sendToAgent(frame);
}

void Wardsvcd::UpdateError(int, const std::string& text) {
    const std::string frame = "svcd-to-daemon$SessionRouter.updateError$" + text;
    xinfo2(kTag, "Wardsvcd::UpdateError: %0", text);
    xinfo2(kTag, "Wardsvcd::UpdateError, daemon:%0", frame);
    sendToAgent(frame);
}

bool Wardsvcd::handleWebRequest(const std::string& uri, const std::string& query) {
    // Made anew for each request on the web service's thread: the buffer stays.
    thread_local std::string frame;
    frame.assign("svcd-to-daemon$svcd.call.premeeting$").append(query);
    const bool fits = frame.size() <= static_cast<std::size_t>(kIpcBlockSize);
    // Taken by the channel before the answer, both blocks or neither: an
    // answer never stands for a forward that a full queue refused.
    const BulkSend sent = fits ? forwardToAgent({kDummyMessage, frame}) : forwardToAgent({kDummyMessage});
    if (sent == BulkSend::Full) return false;
    const bool logged = m_webLog.admit(fits && sent == BulkSend::Queued);
    if (logged) xinfo2(kTag, "parameter:%0, callback:%1", query, kWebReply);
    yb::WebService::Instance().SendReplyTrunkedMode(uri, kWebReply);
    if (!logged) return true;
    if (fits)
        xinfo2(kTag, "call vornRoute,cmd:%0", frame);
    else
        xwarn2(kTag, "call vornRoute dropped: a frame of %0 bytes does not fit a block", frame.size());
    return true;
}

void Wardsvcd::retryWebRequests() { yb::WebService::Instance().RetryHeldRequests(); }

void Wardsvcd::sendToAgent(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_channelLock);
    if (m_channel) m_channel->send(text.data(), static_cast<int>(text.size()));
}

BulkSend Wardsvcd::forwardToAgent(std::initializer_list<std::string_view> messages) {
    std::lock_guard<std::mutex> lock(m_channelLock);
    return m_channel ? m_channel->sendBulk(messages) : BulkSend::NoPeer;
}

bool Wardsvcd::allowPeer(uid_t uid) const {
    if (uid == 0) return true;
    const std::string home = readHomeFolder();
    struct stat info;
    if (!home.empty() && ::stat(underRoot(home).c_str(), &info) == 0 && info.st_uid == uid) return true;
    uid_t user;
    if (lookUpUser(readConsoleUser(), user) && user == uid) return true;
    return false;
}

std::string Wardsvcd::webServicePort() {
    IniFile settings(WardSvc::FileUtil::ProcessPath() + "/" + Layout::kSettingsFile);
    settings.setSection("General");
    return settings.readStr("webPort", kDefaultWebPort);
}

int Wardsvcd::webSessionLimit() {
    IniFile settings(WardSvc::FileUtil::ProcessPath() + "/" + Layout::kSettingsFile);
    settings.setSection("General");
    return settings.readInt("webSessionLimit", yb::WebService::kDefaultSessionLimit);
}

int Wardsvcd::webLogBudget() {
    IniFile settings(WardSvc::FileUtil::ProcessPath() + "/" + Layout::kSettingsFile);
    settings.setSection("General");
    return settings.readInt("webLogBudget", kDefaultWebLogBudget);
}
