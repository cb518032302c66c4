// Times the message channels against a plain Unix-domain stream socket between
// the same two processes: a sender here and a receiver in a forked child.
// The plain pair writes each message with one write() and reads into a
// buffer of 256 KiB or one message, whichever is larger, counting bytes; the channel pair sends each message
// with Send and counts whole messages in the receiving callback. Both wait for the receiver's one-byte answer
// at the end, so each figure covers delivery. Round trip: one small message answered by the peer, the next
// sent when the answer arrives (from the channel's callback, as a channel user would). Runs are interleaved,
// round after round; each figure is the median, and each ratio the median of the rounds' ratios (a slow
// moment of the machine hits both runs of a round alike).

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tessel/Tessel.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoal = 0.9;
constexpr unsigned kDone = 0x646F6E65;  // 'done'
constexpr unsigned kPing = 0x70696E67;  // 'ping'

struct Load {
    const char* name;
    size_t size;
    int count;
};

std::string g_folder;
int g_run = 0;

[[noreturn]] void broken(const char* what) {
    fprintf(stderr, "tessel_bench: broken run: %s\n", what);
    _exit(1);
}

// Waits for a child of a run; a child that failed breaks the run.
void reap(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        broken("a receiving process failed");
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ---- plain socket -----------------------------------------------------------

sockaddr_un plainAddress() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s/plain.sock", g_folder.c_str());
    return address;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Child: connects, then either counts `total` bytes and answers one byte, or
// (echo) answers each `size`-byte message with itself.
void plainChild(size_t total, size_t size, bool echo) {
    const sockaddr_un address = plainAddress();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::usleep(1000);
    // Large enough for one whole message, as a receiver of messages needs.
    std::vector<char> buffer(echo ? size : std::max<size_t>(256 * 1024, size));
    if (echo) {
        for (;;) {
            if (!readAll(fd, buffer.data(), size)) _exit(0);
            if (!writeAll(fd, buffer.data(), size)) _exit(0);
        }
    }
    size_t got = 0, at = 0;
    while (got < total) {
        const ssize_t n = ::read(fd, buffer.data() + at, buffer.size() - at);
        if (n <= 0) _exit(1);
        got += static_cast<size_t>(n);
        at = (at + static_cast<size_t>(n)) % buffer.size();
    }
    const char answer = 1;
    writeAll(fd, &answer, 1);
    _exit(0);
}

int plainServer() {
    const sockaddr_un address = plainAddress();
    ::unlink(address.sun_path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        perror("plain socket");
        exit(1);
    }
    return listener;
}

double plainThroughput(const Load& load, const std::vector<char>& message) {
    const int listener = plainServer();
    const pid_t child = fork();
    if (child == 0) plainChild(load.size * load.count, load.size, false);
    const int fd = ::accept(listener, nullptr, nullptr);
    const auto start = Clock::now();
    for (int i = 0; i < load.count; ++i) writeAll(fd, message.data(), load.size);
    char answer;
    if (!readAll(fd, &answer, 1)) broken("the plain receiver did not answer");
    const double seconds = secondsSince(start);
    ::close(fd);
    ::close(listener);
    reap(child);
    return seconds;
}

double plainRoundTrip(int count) {
    const int listener = plainServer();
    const pid_t child = fork();
    if (child == 0) plainChild(0, 64, true);
    const int fd = ::accept(listener, nullptr, nullptr);
    char message[64] = {};
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (!writeAll(fd, message, sizeof message) || !readAll(fd, message, sizeof message))
            broken("the plain echo stopped");
    }
    const double seconds = secondsSince(start);
    ::close(fd);
    ::close(listener);
    reap(child);
    return seconds / count;
}

// ---- channel ----------------------------------------------------------------

// Signals once when a condition set on the channel's thread holds.
class Flag {
public:
    void set() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
    // A run that does not get there in a minute is broken: say so and stop.
    void wait() {
        std::unique_lock<std::mutex> hold(m_mutex);
        if (!m_changed.wait_for(hold, std::chrono::minutes(1), [this] { return m_set; })) broken("no answer");
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

// Child side: counts messages and answers 'done' after `count`, or echoes
// every message when `count` is 0. Runs until the sender goes away.
class ChildEnd : public Callback {
public:
    explicit ChildEnd(int count) : m_count(count) {}
    bool OnMessageReceived(const Tessel* channel, const void* data, int length, unsigned type) override {
        Tessel* self = const_cast<Tessel*>(channel);
        if (m_count == 0) {
            self->Send(data, length, type);
        } else if (++m_seen == m_count) {
            self->Send("d", 1, kDone);
        }
        return true;
    }
    void OnChannelConnected(const Tessel*, int) override {}
    void OnChannelDisconnected(const Tessel*) override { m_gone.set(); }
    Flag m_gone;

private:
    const int m_count;
    int m_seen = 0;
};

void channelChild(const std::string& name, int count) {
    ChildEnd end(count);
    Tessel* channel = new Tessel("bench", name.c_str(), &end);
    end.m_gone.wait();
    delete channel;
    _exit(0);
}

// Parent side: waits for the connection and for 'done', or plays ping-pong
// from its callback until `rounds` answers came back.
class ParentEnd : public Callback {
public:
    bool OnMessageReceived(const Tessel* channel, const void* data, int length, unsigned type) override {
        if (type == kDone) {
            m_done.set();
        } else if (type == kPing && --m_rounds > 0) {
            const_cast<Tessel*>(channel)->Send(data, length, kPing);
        } else if (type == kPing) {
            m_done.set();
        }
        return true;
    }
    void OnChannelConnected(const Tessel*, int) override { m_connected.set(); }
    void OnChannelDisconnected(const Tessel*) override {}
    Flag m_connected, m_done;
    std::atomic<int> m_rounds{0};
};

double channelRun(int childCount, const std::function<void(Tessel&, ParentEnd&)>& work) {
    const std::string name = "run" + std::to_string(++g_run);
    const pid_t child = fork();
    if (child == 0) channelChild(name, childCount);
    ParentEnd end;
    Tessel* channel = new Tessel("bench", name.c_str(), &end);
    end.m_connected.wait();
    const auto start = Clock::now();
    work(*channel, end);
    end.m_done.wait();
    const double seconds = secondsSince(start);
    delete channel;
    reap(child);
    return seconds;
}

double channelThroughput(const Load& load, const std::vector<char>& message) {
    return channelRun(load.count, [&](Tessel& channel, ParentEnd&) {
        for (int i = 0; i < load.count; ++i) {
            while (!channel.Send(message.data(), static_cast<int>(load.size), 1)) {
            }
        }
    });
}

double channelRoundTrip(int count) {
    char message[64] = {};
    return channelRun(0,
                      [&](Tessel& channel, ParentEnd& end) {
                          end.m_rounds = count;
                          channel.Send(message, sizeof message, kPing);
                      }) /
           count;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 15;
    signal(SIGPIPE, SIG_IGN);
    char folder[] = "/tmp/tb.XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    g_folder = folder;
    setenv("TESSEL_RUNTIME_DIR", (g_folder + "/tessel").c_str(), 1);

    const Load loads[] = {{"64-byte messages", 64, 200000}, {"8 MiB messages", 8u << 20, 48}};
    printf("tessel against a plain Unix-domain socket, %d rounds, medians\n", rounds);
    for (const Load& load : loads) {
        std::vector<char> message(load.size, 'x');
        std::vector<double> plain, channel, ratio;
        for (int r = 0; r < rounds; ++r) {
            plain.push_back(plainThroughput(load, message));
            channel.push_back(channelThroughput(load, message));
            ratio.push_back(plain.back() / channel.back());
        }
        // The goal: at least 0.9 of the plain socket's rate.
        const char* goal = median(ratio) >= kGoal ? "met" : "goal missed";
        if (load.size < 1024) {
            printf("%-17s plain %10.0f msg/s   tessel %10.0f msg/s   ratio %.2f  (goal >= %.1f: %s)\n",
                   load.name, load.count / median(plain), load.count / median(channel), median(ratio), kGoal,
                   goal);
        } else {
            const double mb = static_cast<double>(load.size) * load.count / 1e6;
            printf("%-17s plain %10.0f MB/s    tessel %10.0f MB/s    ratio %.2f  (goal >= %.1f: %s)\n",
                   load.name, mb / median(plain), mb / median(channel), median(ratio), kGoal, goal);
        }
    }
    std::vector<double> plain, channel, ratio;
    for (int r = 0; r < rounds; ++r) {
        plain.push_back(plainRoundTrip(20000));
        channel.push_back(channelRoundTrip(20000));
        ratio.push_back(plain.back() / channel.back());
    }
    // No goal: the plain echo blocks in read on its one socket, an endpoint
    // waits on its socket, its listener and its wake-up together.
    printf("%-17s plain %10.1f us      tessel %10.1f us      ratio %.2f  (plain / tessel; reported)\n",
           "round trip, 64 B", median(plain) * 1e6, median(channel) * 1e6, median(ratio));

    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    return 0;
}
