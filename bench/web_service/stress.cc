// Bad input and load for Wardsvcd's two doors, the local web service and the
// daemon socket, followed by a check that both still answer.
//
//   web_service_stress free-port
//   web_service_stress run PORT SOCKET_PATH FLOOD_BLOCKS
//
// "run" prints one "name: value" line per figure and exits 1 when the daemon
// stopped answering.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/socket_peers.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vorn::testing;

// What the server does within `ms`: the bytes it sent and whether it closed.
struct Outcome {
    std::string bytes;
    bool closed = false;
};
Outcome await(int fd, int ms, std::size_t enough = 1 << 20) {
    Outcome outcome;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    char buffer[4096];
    while (outcome.bytes.size() < enough) {
        const int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0) break;
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, left) <= 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            outcome.closed = true;
            break;
        }
        outcome.bytes.append(buffer, std::size_t(n));
    }
    return outcome;
}

bool answers(unsigned short port) {
    int fd = tcpConnect(port);
    if (fd < 0) return false;
    bool ok = writeAll(fd, httpGet("/6/60000/?cmd=check")) &&
              readBytes(fd, kWebReply.size(), std::chrono::milliseconds(5000)) == kWebReply;
    ::close(fd);
    return ok;
}

int run(unsigned short port, const std::string& socketPath, int floodBlocks) {
    int failures = 0;
    auto figure = [](const char* name, long value) { std::printf("%s: %ld\n", name, value); };
    auto result = [](const char* name, bool yes) { std::printf("%s: %s\n", name, yes ? "yes" : "NO"); };

    // Malformed and oversized requests: each must end its own connection, unanswered.
    const std::vector<std::string> bad = {
        "NOT HTTP\r\n\r\n",
        "GET /6/60000/ HTTP/1.1\r\nBroken header line\r\n\r\n",
        "GET /6/60000/ HTTP/1.1\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n",
        "POST /6/60000/ HTTP/1.1\r\nContent-Length: 10000000\r\n\r\n" + std::string(100 * 1024, 'b'),
        "POST /6/60000/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        std::string(200 * 1024, '\0'),
    };
    long badClosed = 0, badAnswered = 0, badTotal = 0;
    for (int round = 0; round < 50; ++round) {
        for (const auto& request : bad) {
            int fd = tcpConnect(port);
            if (fd < 0) {
                ++failures;
                continue;
            }
            ++badTotal;
            writeAll(fd, request);
            Outcome outcome = await(fd, 5000);
            if (outcome.closed) ++badClosed;
            if (outcome.bytes.find("tcs_callback") != std::string::npos) ++badAnswered;
            ::close(fd);
        }
    }
    figure("malformed requests", badTotal);
    figure("malformed closed by the server", badClosed);
    figure("malformed answered", badAnswered);
    result("every malformed request closed unanswered", badClosed == badTotal && badAnswered == 0);
    if (badClosed != badTotal || badAnswered != 0) ++failures;

    // Half-open connections: requests cut short and left hanging, and clients
    // that stop sending after a request. The service must keep answering.
    std::vector<int> hanging;
    for (int i = 0; i < 500; ++i) {
        int fd = tcpConnect(port);
        if (fd < 0) break;
        writeAll(fd, i % 2 ? "GET /6/60000/ HTTP/1.1\r\nHost: 12" : "GET /6/6");
        hanging.push_back(fd);
    }
    figure("half-open connections held", long(hanging.size()));
    const bool answeredWhileHeld = answers(port);
    result("answers while they are held", answeredWhileHeld);
    if (!answeredWhileHeld) ++failures;
    long shutAnswered = 0;
    for (int i = 0; i < 100; ++i) {
        int fd = tcpConnect(port);
        if (fd < 0) continue;
        writeAll(fd, "GET /6/60001/?half HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ::shutdown(fd, SHUT_WR);
        if (readBytes(fd, kWebReply.size(), std::chrono::milliseconds(5000)) == kWebReply) ++shutAnswered;
        ::close(fd);
    }
    figure("requests answered after the client shut its sending side", shutAnswered);
    for (int fd : hanging) ::close(fd);

    // A flood of blocks on the daemon socket, written as fast as the socket takes them.
    int agent = unixConnect(socketPath);
    long written = 0;
    if (agent < 0) {
        ++failures;
    } else {
        for (int i = 0; i < floodBlocks; ++i) {
            std::string block = "daemon-to-svcd$flood." + std::to_string(i);
            block.resize(4096, '\0');
            if (!writeAll(agent, block)) break;
            ++written;
        }
    }
    figure("flood blocks written", written);
    const bool answeredDuringFlood = answers(port);
    result("web service answers during the flood", answeredDuringFlood);
    if (!answeredDuringFlood) ++failures;
    if (agent >= 0) ::close(agent);

    std::printf("bad input result: %s\n", failures ? "FAILED" : "ok");
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "free-port") {
        std::printf("%d\n", freePort());
        return 0;
    }
    if (argc == 5 && std::string(argv[1]) == "run")
        return run(std::atoi(argv[2]), argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: web_service_stress free-port | run PORT SOCKET FLOOD_BLOCKS\n");
    return 2;
}
