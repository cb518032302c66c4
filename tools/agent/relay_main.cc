// vorn_agent_relay: plays the per-user agent between the launcher and the
// daemon. It holds the launcher's message channel ("daemon-and-premeeting",
// peer "01") and the daemon's block socket, relays the update check and its
// reports between them, starts the launcher when a web page asks for it, and
// prints every frame it sees with the time.

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "daemon/interfaces/InstallLayout.h"
#include "frame_text.h"
#include "ipc/Tessel.h"
#include "tessel/Tessel.h"

extern char** environ;

namespace {

constexpr char kUsage[] =
    "usage: vorn_agent_relay [-s SOCKET] [-l PROGRAM] [-o FILE] [-t MS]\n"
    "  -s SOCKET   the daemon's socket (default: the one under VORN_ROOT)\n"
    "  -l PROGRAM  the launcher to start (default: VornRoute.app/Contents/MacOS/VornRoute\n"
    "              in the install root under VORN_ROOT)\n"
    "  -o FILE     the started launcher's standard output and error (default: /dev/null)\n"
    "  -t MS       end after MS milliseconds (default: run until SIGTERM or SIGINT)\n"
    "  -h, --help  this text\n"
    "Holds the launcher's channel \"daemon-and-premeeting\" (peer \"01\") and the daemon's\n"
    "socket and relays between them:\n"
    "  launcher premeeting-to-daemon$SessionRouter.F$ARG  ->  daemon daemon-to-svcd$SessionRouter.F$ARG\n"
    "  daemon svcd-to-daemon$SessionRouter.updateError$ARG  ->  launcher $SessionRouter.updateError$ARG\n"
    "  daemon svcd-to-daemon$F$ARG (any other F)  ->  launcher daemon-to-premeeting$F$ARG\n"
    "  daemon svcd-to-daemon$svcd.call.premeeting$QUERY  ->  starts the launcher unless it runs\n"
    "Other frames are printed and kept. Each line is \"HH:MM:SS.mmm FROM -> TO  TEXT\"\n"
    "(control bytes and backslashes escaped as \\xNN) or \"HH:MM:SS.mmm agent: NOTE\".\n"
    "At its end it stops the launcher it started (SIGTERM, then SIGKILL after 20 s).\n"
    "Exit status: 0 after SIGTERM, SIGINT or -t; 2 bad usage or socket path.\n";

const std::string kToDaemon = "daemon-to-svcd";
const std::string kFromDaemon = "svcd-to-daemon";
const std::string kToLauncher = "daemon-to-premeeting";
const std::string kFromLauncher = "premeeting-to-daemon";
const std::string kDaemonFunctions = "$SessionRouter.";
const std::string kUpdateError = "$SessionRouter.updateError";
const std::string kCallLauncher = "$svcd.call.premeeting";

std::mutex g_print;

void say(const std::string& line) {
    const std::string out = vorn::agent::TimeNow() + " " + line + "\n";
    std::lock_guard<std::mutex> hold(g_print);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void frame(const char* from, const char* to, const std::string& text) {
    say(std::string(from) + " -> " + to + "  " + vorn::agent::Printable(text));
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The launcher this relay started, if any.
class Launcher {
public:
    Launcher(std::string program, std::string output)
        : m_program(std::move(program)), m_output(std::move(output)) {}

    // Starts the program unless one it started still runs.
    void startUnlessRunning(bool channelConnected) {
        std::lock_guard<std::mutex> hold(m_lock);
        reapLocked();
        if (m_pid > 0 || channelConnected) {
            say("agent: the launcher runs already (" +
                (m_pid > 0 ? "pid " + std::to_string(m_pid) : std::string("connected")) + ")");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        std::vector<char*> argv = {const_cast<char*>(m_program.c_str()), nullptr};
        pid_t pid = -1;
        const int error = posix_spawn(&pid, m_program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0) {
            say("agent: cannot start the launcher " + m_program + ": " + std::strerror(error));
            return;
        }
        m_pid = pid;
        say("agent: started the launcher " + m_program + " (pid " + std::to_string(pid) + ")");
    }

    void reap() {
        std::lock_guard<std::mutex> hold(m_lock);
        reapLocked();
    }

    // Ends the launcher it started, in order if it can.
    void stop() {
        std::lock_guard<std::mutex> hold(m_lock);
        reapLocked();
        if (m_pid <= 0) return;
        say("agent: stopping the launcher (pid " + std::to_string(m_pid) + ")");
        kill(m_pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            reapLocked();
        }
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
            say("agent: the launcher was killed after 20 s");
            m_pid = -1;
        }
    }

private:
    void reapLocked() {
        if (m_pid <= 0) return;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid) return;
        say("agent: the launcher ended (" +
            (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                               : "signal " + std::to_string(WTERMSIG(status))) +
            ")");
        m_pid = -1;
    }

    const std::string m_program;
    const std::string m_output;
    std::mutex m_lock;
    pid_t m_pid = -1;
};

class Relay : public IPCCallback, public Callback {
public:
    explicit Relay(Launcher* launcher) : m_launcher(launcher) {}

    void attach(TesselBase* daemon, Tessel* launcherChannel) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_daemon = daemon;
        m_channel = launcherChannel;
    }
    void detach() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_daemon = nullptr;
        m_channel = nullptr;
    }

    // The daemon's socket (its loop thread).
    void onMessageReceived(const TesselBase*, const char* data, int len) override {
        const std::string text(data, strnlen(data, static_cast<size_t>(len > 0 ? len : 0)));
        frame("daemon", "agent", text);
        if (!startsWith(text, kFromDaemon)) return;
        const std::string rest = text.substr(kFromDaemon.size());
        if (startsWith(rest, kCallLauncher) &&
            (rest.size() == kCallLauncher.size() || rest[kCallLauncher.size()] == '$')) {
            bool connected = false;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                connected = m_channel != nullptr && m_channel->isRemoteConnected();
            }
            m_launcher->startUnlessRunning(connected);
            return;
        }
        if (rest.empty() || rest[0] != '$') return;
        toLauncher(startsWith(rest, kUpdateError) ? rest : kToLauncher + rest);
    }
    void onChannelConnected(const TesselBase*) override {
        say("agent: connected to the daemon");
        std::lock_guard<std::mutex> hold(m_lock);
        m_daemonConnected = true;
    }
    void onChannelDisconnected(const TesselBase*) override {
        say("agent: the daemon went away");
        std::lock_guard<std::mutex> hold(m_lock);
        m_daemonConnected = false;
    }

    // The launcher's channel (its own thread).
    bool OnMessageReceived(const Tessel*, const void* data, int length, unsigned) override {
        const std::string text(static_cast<const char*>(data), length > 0 ? static_cast<size_t>(length) : 0);
        frame("launcher", "agent", text);
        if (!startsWith(text, kFromLauncher)) return true;
        const std::string rest = text.substr(kFromLauncher.size());
        if (startsWith(rest, kDaemonFunctions)) toDaemon(kToDaemon + rest);
        return true;
    }
    void OnChannelConnected(const Tessel*, int peerPid) override {
        say("agent: the launcher connected (pid " + std::to_string(peerPid) + ")");
    }
    void OnChannelDisconnected(const Tessel*) override {
        say("agent: the launcher went away");
        m_launcher->reap();
    }

private:
    // Each frame is printed before it goes, so that the answer it causes is
    // never printed first.
    void toDaemon(const std::string& text) {
        std::lock_guard<std::mutex> hold(m_lock);
        frame("agent", "daemon", text);
        if (text.size() > static_cast<size_t>(kIpcBlockSize)) {
            say("agent: (not delivered: longer than a block)");
            return;
        }
        if (m_daemon == nullptr || !m_daemonConnected) {
            say("agent: (not delivered: the daemon is not connected)");
            return;
        }
        m_daemon->send(text.data(), static_cast<int>(text.size()));
    }
    void toLauncher(const std::string& text) {
        std::lock_guard<std::mutex> hold(m_lock);
        frame("agent", "launcher", text);
        if (m_channel == nullptr || !m_channel->Send(text.data(), static_cast<int>(text.size()), 0))
            say("agent: (not delivered: the launcher is not connected)");
    }

    Launcher* const m_launcher;
    std::mutex m_lock;
    TesselBase* m_daemon = nullptr;
    bool m_daemonConnected = false;
    Tessel* m_channel = nullptr;
};

int badUsage(const std::string& what) {
    std::fprintf(stderr, "vorn_agent_relay: %s\n(vorn_agent_relay --help shows the usage)\n", what.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath, program, output = "/dev/null";
    long timeoutMs = -1;
    const struct option longOptions[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    opterr = 0;
    int option;
    while ((option = getopt_long(argc, argv, "+:s:l:o:t:h", longOptions, nullptr)) != -1) {
        switch (option) {
            case 's':
                socketPath = optarg;
                break;
            case 'l':
                program = optarg;
                break;
            case 'o':
                output = optarg;
                break;
            case 't':
                if (!vorn::agent::ParseWholeNumber(optarg, timeoutMs))
                    return badUsage(std::string("-t: '") + optarg +
                                    "' is not a whole number of milliseconds");
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return 0;
            case ':':
            default:
                return badUsage(vorn::agent::RefusedOption(option == ':', optopt, argv[optind - 1]));
        }
    }
    if (optind < argc) return badUsage(std::string("unexpected argument '") + argv[optind] + "'");
    if (socketPath.empty()) socketPath = WardSvc::Layout::SocketPath();
    if (program.empty()) program = WardSvc::Layout::InstallPath("VornRoute.app/Contents/MacOS/VornRoute");

    // Signals are taken by sigtimedwait below; every thread inherits the mask.
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGINT);
    sigaddset(&waited, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);

    Launcher launcher(program, output);
    Relay relay(&launcher);
    TesselBase* daemon = nullptr;
    try {
        daemon = createTessel(socketPath.c_str(), &relay, false);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "vorn_agent_relay: %s: %s\n", socketPath.c_str(),
                     error.code().message().c_str());
        return 2;
    }
    auto* channel = new Tessel("daemon-and-premeeting", "01", &relay);
    relay.attach(daemon, channel);
    say("agent: relaying between the launcher's channel daemon-and-premeeting and " + socketPath);

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        timespec step{0, 200 * 1000 * 1000};
        const int sig = sigtimedwait(&waited, nullptr, &step);
        if (sig == SIGTERM || sig == SIGINT) break;
        if (sig == SIGCHLD || sig < 0) launcher.reap();
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= end) break;
    }
    say("agent: ending");
    launcher.stop();
    relay.detach();
    delete channel;
    daemon->destroy();
    std::fflush(stdout);
    return 0;
}
