#include "SystemLog.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Whether a system log takes datagrams or streams at the socket syslog(3) writes to.
bool SystemLogListening() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", _PATH_LOG);
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        close(fd);
        if (connected) return true;
    }
    return false;
}

}  // namespace

void SystemLog(const char* format, ...) {
    static const bool listening = [] {
        openlog(program_invocation_short_name, LOG_PID, LOG_USER);
        return SystemLogListening();
    }();
    char line[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (n < 0) return;
    std::string text(line, static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1);
    if (static_cast<size_t>(n) >= sizeof(line)) {
        // Longer than the buffer: format again at full length.
        text.assign(static_cast<size_t>(n), '\0');
        va_start(args, format);
        std::vsnprintf(&text[0], text.size() + 1, format, args);
        va_end(args);
    }
    if (listening) {
        syslog(LOG_NOTICE, "%s", text.c_str());
        return;
    }
    const std::string out =
        std::string(program_invocation_short_name) + "[" + std::to_string(getpid()) + "]: " + text + "\n";
    // One write a line, so lines of several processes on one stream stay whole.
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t w = write(STDERR_FILENO, out.data() + done, out.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
}
