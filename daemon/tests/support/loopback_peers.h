#pragma once

// Raw peers of Wardsvcd's two doors, for its tests and its load run: TCP on
// 127.0.0.1 for the web service, and the daemon's Unix socket. Nothing here
// needs the test framework or the toolkit.

#include <chrono>
#include <cstddef>
#include <string>

namespace wardtest {

// Generous bound for any awaited event.
constexpr std::chrono::seconds kBound{20};

// The web service's whole answer to a request on one of the daemon's paths.
extern const std::string kWebReply;
// A minimal HTTP/1.1 GET of `target`.
std::string httpGet(const std::string& target);

// A TCP port on 127.0.0.1 that was free a moment ago.
unsigned short freePort();
// Connected descriptor to 127.0.0.1:port, or -1.
int tcpConnect(unsigned short port);
// Connected descriptor to a Unix socket, or -1.
int unixConnect(const std::string& path);
bool writeAll(int fd, const std::string& bytes);
// Reads `size` bytes, or fewer when the peer ends or `bound` passes.
std::string readBytes(int fd, std::size_t size, std::chrono::milliseconds bound = kBound);
// True when the peer closes its end within `bound`.
bool seesEnd(int fd, std::chrono::milliseconds bound = kBound);

}  // namespace wardtest
