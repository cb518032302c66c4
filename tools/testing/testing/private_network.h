#pragma once

// A private network namespace for tests that change the kernel's links and
// routes: entered by the test's own process, with `ip` from PATH run with an
// argument vector. Nothing there reaches the machine's real network.

#include <string>
#include <vector>

namespace vorn::testing {

// Runs `ip args...`; true when it exited with 0.
bool ip(std::vector<std::string> args);

// Moves this process into a new network namespace with `lo` up; its threads
// must all start after this. False (and the reason) where the machine does
// not allow it or can make no veth pair there.
bool enterPrivateNetwork(std::string* why);

// Whether a child of this process may make a network namespace (root in a
// container may not), for tests that run one through unshare(1).
bool canEnterPrivateNetwork();

// A veth pair va/vb, both up, with 198.51.100.2/24 on va (198.51.100.1, on
// the same subnet, can serve as the gateway of a default route).
bool addVethPair();

}  // namespace vorn::testing
