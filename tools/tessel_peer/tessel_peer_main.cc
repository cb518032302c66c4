// vorn_tessel_peer: opens one end of a message channel and speaks lines, so
// that a test, the demo or a person can play the agent or the meeting side.

#include <errno.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tessel/Tessel.h"

namespace {

constexpr char kUsage[] =
    "usage: vorn_tessel_peer CHANNEL PEER_ID\n"
    "Opens the end of the channel CHANNEL with the peer identity PEER_ID (the\n"
    "other end uses the same two names) in the user's channel folder\n"
    "($TESSEL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/tessel, else /tmp/tessel-UID,\n"
    "or $HOME/.tessel when that one is not the user's own).\n"
    "\n"
    "Prints on standard output, one line each:\n"
    "  CONNECTED pid=PID              the peer connected\n"
    "  RECV type=TYPE len=N PAYLOAD   a message; PAYLOAD is its text, or \"hex:\"\n"
    "                                 and its bytes in hex when it is not plain text\n"
    "  DISCONNECTED                   the peer went away\n"
    "  ERROR TEXT                     a command failed (a SEND fails while the\n"
    "                                 peer is not connected, or while it does\n"
    "                                 not read and 32 MiB wait for it)\n"
    "Reads commands from standard input, one a line:\n"
    "  SEND TYPE TEXT                 sends TEXT (the rest of the line)\n"
    "  SENDHEX TYPE HEX               sends the bytes written in hex\n"
    "  SENDFILE TYPE PATH             sends the whole file as one message\n"
    "  WAIT MS                        waits until the peer is connected and all\n"
    "                                 sent messages are out, at most MS ms\n"
    "  QUIT                           closes the channel and exits (so does the\n"
    "                                 end of the input); what the peer had sent\n"
    "                                 before it saw the close is still printed\n"
    "TYPE is a number (decimal or 0x hex) or four characters, bare or quoted\n"
    "('fram'), the first in the highest byte; it is printed the same way.\n"
    "Exit status: 0 after QUIT or the end of the input, 2 bad usage.\n";

int badUsage(const std::string& what) {
    std::fprintf(stderr, "vorn_tessel_peer: %s\n(vorn_tessel_peer --help shows the usage)\n", what.c_str());
    return 2;
}

std::mutex g_outputLock;

void printLine(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string typeText(unsigned type) {
    char chars[4] = {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                     static_cast<char>(type >> 8), static_cast<char>(type)};
    bool printable = true;
    for (char c : chars) printable = printable && c > ' ' && c < 0x7f && c != '\'';
    if (printable) return "'" + std::string(chars, 4) + "'";
    return std::to_string(type);
}

bool parseType(const std::string& text, unsigned* type) {
    std::string chars = text;
    if (chars.size() == 6 && chars.front() == '\'' && chars.back() == '\'') chars = chars.substr(1, 4);
    const bool number = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    const bool hex = text.size() > 2 && text.compare(0, 2, "0x") == 0 &&
                     text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    if (number || hex) {
        errno = 0;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text.c_str(), &end, number ? 10 : 16);
        if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
        *type = static_cast<unsigned>(value);
        return true;
    }
    if (chars.size() != 4) return false;
    *type = 0;
    for (char c : chars) *type = (*type << 8) | static_cast<unsigned char>(c);
    return true;
}

std::string payloadText(const char* data, int length) {
    bool text = !(length >= 4 && std::memcmp(data, "hex:", 4) == 0);
    for (int i = 0; i < length && text; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        text = c >= 0x20 && c != 0x7f;
    }
    if (text) return std::string(data, length);
    static const char kHex[] = "0123456789abcdef";
    std::string out = "hex:";
    out.reserve(4 + 2 * static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

bool parseHex(const std::string& text, std::string* bytes) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '\t') digits.push_back(c);
    if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes->push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return true;
}

class Printer : public Callback {
public:
    bool OnMessageReceived(const Tessel*, const void* data, int length, unsigned type) override {
        printLine("RECV type=" + typeText(type) + " len=" + std::to_string(length) +
                  (length > 0 ? " " + payloadText(static_cast<const char*>(data), length) : std::string()));
        return true;
    }
    void OnChannelConnected(const Tessel*, int peerPid) override {
        printLine("CONNECTED pid=" + std::to_string(peerPid));
    }
    void OnChannelDisconnected(const Tessel*) override { printLine("DISCONNECTED"); }
};

// Splits "WORD REST" at the first space.
void splitWord(const std::string& line, std::string* word, std::string* rest) {
    const size_t space = line.find(' ');
    *word = line.substr(0, space);
    *rest = space == std::string::npos ? std::string() : line.substr(space + 1);
}

void runCommand(Tessel& channel, const std::string& line) {
    std::string command, rest;
    splitWord(line, &command, &rest);
    if (command == "WAIT") {
        char* end = nullptr;
        const unsigned long ms = std::strtoul(rest.c_str(), &end, 10);
        if (rest.empty() || *end != '\0') return printLine("ERROR WAIT needs milliseconds");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!channel.isRemoteConnected() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!channel.isRemoteConnected() ||
            !channel.waitForSendQueueEmpty(left.count() > 0 ? static_cast<unsigned>(left.count()) : 0))
            printLine("ERROR WAIT timed out");
        return;
    }
    if (command != "SEND" && command != "SENDHEX" && command != "SENDFILE")
        return printLine("ERROR unknown command: " + command);

    std::string typeWord, argument;
    splitWord(rest, &typeWord, &argument);
    unsigned type = 0;
    if (!parseType(typeWord, &type)) return printLine("ERROR bad type: " + typeWord);
    std::string payload;
    if (command == "SEND") {
        payload = argument;
    } else if (command == "SENDHEX") {
        if (!parseHex(argument, &payload)) return printLine("ERROR bad hex");
    } else {
        std::ifstream file(argument, std::ios::binary);
        if (!file) return printLine("ERROR cannot read " + argument);
        payload.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (payload.size() > static_cast<size_t>(Tessel::kMaxMessageLength))
        return printLine("ERROR message too long");
    if (!channel.Send(payload.data(), static_cast<int>(payload.size()), type))
        printLine("ERROR " + command + " failed: " +
                  (channel.isRemoteConnected() ? "the peer does not read" : "the peer is not connected"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') return badUsage(std::string("unknown option '") + argv[i] + "'");
    }
    if (argc != 3) return badUsage("CHANNEL and PEER_ID are needed, and nothing else");
    Printer printer;
    Tessel* channel = new Tessel(argv[1], argv[2], &printer);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line == "QUIT") break;
        runCommand(*channel, line);
    }
    delete channel;
    return 0;
}
