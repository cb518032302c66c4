#pragma once

// Raw peers for tests and load runs: TCP on 127.0.0.1 and Unix-domain stream
// sockets, written with plain POSIX calls so that they check the bytes on the
// wire independently of the code under test. Nothing here needs the test
// framework: a call that fails returns -1, false or fewer bytes.

#include <chrono>
#include <cstddef>
#include <string>

namespace vorn::testing {

// Default bound for any awaited event.
constexpr std::chrono::seconds kPeerBound{20};

// The daemon's local web service's whole answer to a request on one of its paths.
extern const std::string kWebReply;
// A minimal HTTP/1.1 GET of `target`.
std::string httpGet(const std::string& target);

// A TCP port on 127.0.0.1 that was free a moment ago.
unsigned short freePort();
// Connected descriptor to 127.0.0.1:port, or -1.
int tcpConnect(unsigned short port);

// A listening Unix socket bound at `path`, or -1.
int unixListen(const std::string& path);
// The next connection on `listener` within `bound`, or -1.
int acceptWithin(int listener, std::chrono::milliseconds bound = kPeerBound);
// Connected descriptor to a Unix socket, or -1.
int unixConnect(const std::string& path);

bool writeAll(int fd, const std::string& bytes);
// One request line on a connection of its own to the Unix socket at `path`:
// sends `line` and a line end, and gives the answer line without its end
// ("connect failed" when nothing listens; what came, possibly nothing, when
// no line end came within `bound`).
std::string unixRequestLine(const std::string& path, const std::string& line,
                            std::chrono::milliseconds bound = kPeerBound);
// Reads `size` bytes, or fewer when the peer ends or `bound` passes.
std::string readBytes(int fd, std::size_t size, std::chrono::milliseconds bound = kPeerBound);
// Everything that arrives until nothing has come for `quiet`.
std::string drain(int fd, std::chrono::milliseconds quiet);
// True when the peer closes its end (or resets it) within `bound`.
bool seesEnd(int fd, std::chrono::milliseconds bound = kPeerBound);

}  // namespace vorn::testing
