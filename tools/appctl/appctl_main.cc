// vorn_appctl: sends one command to an application's control socket and
// prints the answer.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "AppKit/AppControl.h"

namespace {

// Joins the command words into one line, sends it over a Unix stream socket and copies the answer
// to standard output. The socket path is the one given with -s, or else AppControlSocketPath works
// it out from the program name once the options and the command have passed their checks. Closing
// the sending side marks the end of the request, and the exit status then follows from the first
// two bytes of the answer.
int usage(FILE* to = stderr) {
    std::fprintf(
        to,
        "usage: vorn_appctl [-s SOCKET | -a PROGRAM] COMMAND [ARGUMENT...]\n"
        "  -a PROGRAM   the application's program name (default VornRoute); its socket is\n"
        "               PROGRAM.control in the user's runtime folder ($TESSEL_RUNTIME_DIR,\n"
        "               $XDG_RUNTIME_DIR/tessel, /tmp/tessel-UID, or $HOME/.tessel when that\n"
        "               one is not the user's own)\n"
        "  -s SOCKET    the socket path itself\n"
        "commands:\n"
        "  menu about|preferences|help|quit|TITLE\n"
        "  status-click left|right\n"
        "  status-menu choose INDEX|TITLE    status-menu close\n"
        "  status-state                      status-snapshot PNG-PATH\n"
        "  reopen    geturl URL    close-window NAME    notifications\n"
        "  window-snapshot NAME PNG-PATH\n"
        "  alert-press INDEX|TITLE           a click on a button of the modal alert (0: the first)\n"
        "exit status: 0 for an OK answer, 1 for an ERROR answer, 2 for bad arguments or no connection\n");
    return 2;
}

int badUsage(const std::string& what) {
    std::fprintf(stderr, "vorn_appctl: %s\n(vorn_appctl --help shows the usage)\n", what.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath;
    std::string program = "VornRoute";
    int i = 1;
    // Options end at the first word without a leading dash, so a later dash word belongs to the
    // command: in "menu -x" the "-x" is sent along.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "-s" || option == "-a") {
            if (i + 1 >= argc) return badUsage(option + " needs a value");
            (option == "-s" ? socketPath : program) = argv[++i];
        } else if (option == "-h" || option == "--help") {
            usage(stdout);
            return 0;
        } else {
            return badUsage("unknown option '" + option + "'");
        }
    }
    if (i >= argc) return badUsage("no command given");
    std::string command = argv[i++];
    // The words are joined with single spaces, so the borders between arguments are lost: "geturl"
    // and "a b" go out as "geturl a b".
    for (; i < argc; ++i) command += std::string(" ") + argv[i];
    if (command.find('\n') != std::string::npos) return badUsage("a command is one line");
    if (socketPath.empty()) socketPath = AppControlSocketPath(program);

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= leaves room for the terminating zero that the copy below includes: with a 108-byte
    // sun_path, 107 characters fit and 108 are refused.
    if (socketPath.empty() || socketPath.size() >= sizeof(address.sun_path)) {
        std::fprintf(stderr, "vorn_appctl: no usable socket path\n");
        return 2;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        std::fprintf(stderr, "vorn_appctl: cannot connect to %s: %s\n", socketPath.c_str(),
                     std::strerror(errno));
        return 2;
    }
    command += "\n";
    if (write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return 2;
    // Ends the sending direction while the answer can still be read on the same socket.
    shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    // On an empty answer compare() gives non-zero without throwing, so a connection closed with no
    // answer falls through to status 2.
    if (answer.compare(0, 2, "OK") == 0) return 0;
    return answer.empty() ? 2 : 1;
}
