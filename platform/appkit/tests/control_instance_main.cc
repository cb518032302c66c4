// A program of the Cocoa layer and nothing more: the shared application with
// its control socket, and the main loop until SIGTERM. The control socket
// tests run it as a process, once or twice at the same time.

#include <CoreFoundation/CFRunLoop.h>

#include <cstdio>

#include "AppKit/AppKit.h"

int main() {
    NSApplication::sharedApplication();
    std::printf("READY\n");
    std::fflush(stdout);
    CFRunLoopRun();
    return 0;
}
