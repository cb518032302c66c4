// vorn_agent: connects to a block channel's socket as its client, sends each
// message (the arguments, or else each line of standard input) as one block,
// and prints every block it receives as one line with the time.

#include <getopt.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "command_line.h"
#include "daemon/interfaces/InstallLayout.h"
#include "frame_text.h"
#include "ipc/Tessel.h"
#include "system_path.h"

namespace {

constexpr char kUsage[] =
    "usage: vorn_agent [-s PATH] [-n COUNT] [-t MS] [-x] [--] [MESSAGE...]\n"
    "  -s PATH   socket to connect to (default: the daemon's socket under VORN_ROOT)\n"
    "  -n COUNT  done once COUNT blocks were received\n"
    "  -t MS     give up after MS milliseconds (without -t: give up connecting\n"
    "            after 30000)\n"
    "  -x        done once every message was written to the socket\n"
    "  -h, --help  this text\n"
    "Each MESSAGE, or else each line of standard input, is sent as one block once\n"
    "connected. Each block received is printed as \"HH:MM:SS.mmm text\": the text up\n"
    "to its first zero byte, control bytes and backslashes escaped as \\xNN.\n"
    "Without -n or -x it runs until -t ends it or it is killed.\n"
    "Exit status: 0 done (or -t ended a run without goals), 1 timed out before a\n"
    "goal was met or before connecting, 2 bad usage or socket path.\n";

using Clock = std::chrono::steady_clock;

class Agent : public IPCCallback {
public:
    void onMessageReceived(const TesselBase*, const char* data, int len) override {
        const std::string line = vorn::agent::TimeNow() + " " +
                                 vorn::agent::Printable(std::string_view(
                                     data, strnlen(data, static_cast<size_t>(len > 0 ? len : 0)))) +
                                 "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_received;
        m_changed.notify_all();
    }
    void onChannelConnected(const TesselBase* channel) override {
        std::fprintf(stderr, "%s connected to %s\n", vorn::agent::TimeNow().c_str(), channel->name());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = true;
        m_changed.notify_all();
    }
    void onChannelDisconnected(const TesselBase* channel) override {
        std::fprintf(stderr, "%s disconnected from %s\n", vorn::agent::TimeNow().c_str(), channel->name());
    }

    void sendingDone() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sendingDone = true;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_connected = false;
    bool m_sendingDone = false;
    long m_received = 0;
};

// Serialises sends from the stdin reader with the end of the channel.
class Sender {
public:
    explicit Sender(AsyncClientIpc* client) : m_client(client) {}
    void send(const std::string& message) {
        if (message.empty() || message.size() > static_cast<std::size_t>(kIpcBlockSize)) {
            std::fprintf(stderr, "not sent: a message must hold 1 to %d bytes, this one holds %zu\n",
                         kIpcBlockSize, message.size());
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_client) m_client->send(message.data(), static_cast<int>(message.size()));
    }
    int queued() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_client ? m_client->queuedBlocks() : 0;
    }
    void end() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_client) m_client->destroy();
        m_client = nullptr;
    }

private:
    std::mutex m_mutex;
    AsyncClientIpc* m_client;
};

// Without -t, connecting gives up after this long.
constexpr long kDefaultConnectMs = 30000;
// Says what it waits for once connecting has taken this long.
constexpr auto kSayWaiting = std::chrono::seconds(1);

int badUsage(const std::string& what) {
    std::fprintf(stderr, "vorn_agent: %s\n(vorn_agent --help shows the usage)\n", what.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    long count = 0, timeoutMs = -1;
    bool sendOnly = false;
    bool ownPath = false;
    int option;
    const struct option longOptions[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    opterr = 0;
    while ((option = getopt_long(argc, argv, "+:s:n:t:xh", longOptions, nullptr)) != -1) {
        switch (option) {
            case 's':
                path = optarg;
                ownPath = true;
                break;
            case 'n':
                if (!vorn::agent::ParseWholeNumber(optarg, count))
                    return badUsage(std::string("-n: '") + optarg + "' is not a whole number of blocks");
                break;
            case 't':
                if (!vorn::agent::ParseWholeNumber(optarg, timeoutMs))
                    return badUsage(std::string("-t: '") + optarg +
                                    "' is not a whole number of milliseconds");
                break;
            case 'x':
                sendOnly = true;
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return 0;
            case ':':
            default:
                return badUsage(vorn::agent::RefusedOption(option == ':', optopt, argv[optind - 1]));
        }
    }
    const std::vector<std::string> messages(argv + optind, argv + argc);
    if (path.empty()) path = WardSvc::Layout::SocketPath();

    Agent agent;
    AsyncClientIpc* client = nullptr;
    try {
        client = new AsyncClientIpc(path.c_str(), &agent);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "vorn_agent: %s: %s\n", path.c_str(), error.code().message().c_str());
        return 2;
    }
    Sender sender(client);
    client->start();

    const Clock::time_point started = Clock::now();
    std::optional<Clock::time_point> deadline;
    if (timeoutMs >= 0) deadline = started + std::chrono::milliseconds(timeoutMs);
    auto waitUntil = [&](std::unique_lock<std::mutex>& lock, auto done) {
        while (!done()) {
            if (deadline && Clock::now() >= *deadline) return false;
            // Short steps: the queue of unwritten blocks is polled, not signalled.
            agent.m_changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        return true;
    };

    int status = 0;
    {
        const Clock::time_point connectBy =
            deadline ? *deadline : started + std::chrono::milliseconds(kDefaultConnectMs);
        bool said = false;
        std::unique_lock<std::mutex> lock(agent.m_mutex);
        while (!agent.m_connected) {
            const Clock::time_point now = Clock::now();
            if (now >= connectBy) break;
            if (!said && now - started >= kSayWaiting) {
                said = true;
                const char* root = std::getenv("VORN_ROOT");
                std::fprintf(stderr, "vorn_agent: waiting for %s to accept (%s; giving up after %ld ms)\n",
                             path.c_str(),
                             ownPath ? "the socket given with -s"
                             : root != nullptr && *root != '\0'
                                 ? "the daemon's socket under VORN_ROOT"
                                 : "the daemon's real socket: VORN_ROOT is not set",
                             deadline ? timeoutMs : kDefaultConnectMs);
            }
            agent.m_changed.wait_for(lock, std::chrono::milliseconds(10));
        }
        if (!agent.m_connected) {
            std::fprintf(stderr, "vorn_agent: timed out connecting to %s\n", path.c_str());
            status = 1;
        }
    }

    if (status == 0) {
        if (!messages.empty()) {
            for (const std::string& message : messages) sender.send(message);
            agent.sendingDone();
        } else {
            // Detached: at the end it may still wait for a line that never comes.
            std::thread([&sender, &agent] {
                std::string line;
                while (std::getline(std::cin, line)) sender.send(line);
                agent.sendingDone();
            }).detach();
        }

        const bool hasGoal = count > 0 || sendOnly;
        std::unique_lock<std::mutex> lock(agent.m_mutex);
        const bool met = waitUntil(lock, [&] {
            if (!hasGoal) return false;
            if (count > 0 && agent.m_received < count) return false;
            return !sendOnly || (agent.m_sendingDone && sender.queued() == 0);
        });
        if (!met && hasGoal) {
            std::fprintf(stderr, "vorn_agent: timed out with %ld blocks received\n", agent.m_received);
            status = 1;
        }
    }
    sender.end();
    std::fflush(stdout);
    // The stdin reader may still block in a read; end the process without unwinding it.
    std::_Exit(status);
}
