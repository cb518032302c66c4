#pragma once

// What the kernel says about the way to an address, asked over rtnetlink.

#include <sys/socket.h>

#include "SystemConfiguration/SCNetworkReachability.h"

namespace screach {

// The flags of an IPv4 or IPv6 address, from a fresh route lookup; false when
// the kernel could not be asked.
bool kernelFlagsForAddress(const struct sockaddr* address, SCNetworkReachabilityFlags* flags);

// A socket that receives the link, address and route changes of the current
// network namespace; -1 on failure. Non-blocking, close-on-exec.
int openChangeListener();

// Reads everything queued on a non-blocking listener or feed watch;
// an overrun counts as a change too, since every change is recomputed whole.
void drainChanges(int fd);

}  // namespace screach
