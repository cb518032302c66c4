// vorn_agent: connects to a block channel's socket as its client, sends each
// message (the arguments, or else each line of standard input) as one block,
// and prints every block it receives as one line with the time.

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "daemon/interfaces/InstallLayout.h"
#include "ipc/Tessel.h"
#include "system_path.h"

namespace {

constexpr char kUsage[] =
    "usage: vorn_agent [-s PATH] [-n COUNT] [-t MS] [-x] [--] [MESSAGE...]\n"
    "  -s PATH   socket to connect to (default: the daemon's socket under VORN_ROOT)\n"
    "  -n COUNT  done once COUNT blocks were received\n"
    "  -t MS     give up after MS milliseconds\n"
    "  -x        done once every message was written to the socket\n"
    "Each MESSAGE, or else each line of standard input, is sent as one block once\n"
    "connected. Each block received is printed as \"HH:MM:SS.mmm text\": the text up\n"
    "to its first zero byte, control bytes and backslashes escaped as \\xNN.\n"
    "Without -n or -x it runs until -t ends it or it is killed.\n"
    "Exit status: 0 done (or -t ended a run without goals), 1 timed out before a\n"
    "goal was met or before connecting, 2 bad usage or socket path.\n";

using Clock = std::chrono::steady_clock;

std::string timeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  now.tv_nsec / 1000000);
    return text;
}

std::string printable(const char* data, int len) {
    std::string text;
    for (int i = 0; i < len && data[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

class Agent : public IPCCallback {
public:
    void onMessageReceived(const TesselBase*, const char* data, int len) override {
        const std::string line = timeNow() + " " + printable(data, len) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_received;
        m_changed.notify_all();
    }
    void onChannelConnected(const TesselBase* channel) override {
        std::fprintf(stderr, "%s connected to %s\n", timeNow().c_str(), channel->name());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = true;
        m_changed.notify_all();
    }
    void onChannelDisconnected(const TesselBase* channel) override {
        std::fprintf(stderr, "%s disconnected from %s\n", timeNow().c_str(), channel->name());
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

bool parseNumber(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    long count = 0, timeoutMs = -1;
    bool sendOnly = false;
    int option;
    while ((option = getopt(argc, argv, "+s:n:t:xh")) != -1) {
        switch (option) {
            case 's':
                path = optarg;
                break;
            case 'n':
                if (!parseNumber(optarg, count)) return std::fputs(kUsage, stderr), 2;
                break;
            case 't':
                if (!parseNumber(optarg, timeoutMs)) return std::fputs(kUsage, stderr), 2;
                break;
            case 'x':
                sendOnly = true;
                break;
            case 'h':
                std::fputs(kUsage, stdout);
                return 0;
            default:
                std::fputs(kUsage, stderr);
                return 2;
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

    std::optional<Clock::time_point> deadline;
    if (timeoutMs >= 0) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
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
        std::unique_lock<std::mutex> lock(agent.m_mutex);
        if (!waitUntil(lock, [&] { return agent.m_connected; })) {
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
