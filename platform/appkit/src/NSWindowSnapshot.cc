/*
 * Hands a snapshot request from the calling thread to the program's handler on the main thread,
 * then waits for the handler's text. Bad arguments and a missing handler are answered at once,
 * before anything is queued.
 */
#include "AppKit/NSWindowSnapshot.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include "AppControl_internal.h"
#include "AppKit/NSObject.h"

namespace {

std::mutex g_lock;
NSWindowSnapshotHandler g_handler;

}  // namespace

void NSSetWindowSnapshotHandler(NSWindowSnapshotHandler handler) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_handler = std::move(handler);
}

namespace appkit {

std::string WindowSnapshotCommand(const std::string& arguments) {
    // Only the first space separates, so "main /tmp/a b.png" gives the name "main" and the path
    // "/tmp/a b.png".
    const size_t space = arguments.find(' ');
    if (space == 0 || space == std::string::npos || space + 1 >= arguments.size())
        return "ERROR usage: window-snapshot NAME PATH";
    const std::string name = arguments.substr(0, space);
    const std::string path = arguments.substr(space + 1);
    NSWindowSnapshotHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Copied so that the handler runs without g_lock held.
        handler = g_handler;
    }
    if (!handler) return "ERROR the application takes no window snapshots";

    struct Answer {
        std::promise<std::string> promise;
        std::atomic<bool> given{false};
    };
    // Shared with the callback, so an answer after the wait has ended still finds a live promise.
    auto answer = std::make_shared<Answer>();
    std::future<std::string> result = answer->promise.get_future();
    NSPerformOnMainThread([handler, name, path, answer] {
        handler(name, path, [answer](const std::string& text) {
            // A second set_value would throw; later answers are dropped.
            if (!answer->given.exchange(true)) answer->promise.set_value(text);
        });
    });
    // 300 waits of 100 ms give about 30 seconds, with a check for shutdown after each.
    for (int waited = 0; waited < 300; ++waited) {
        if (result.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) return result.get();
        if (AppControlStopping()) break;
    }
    return "ERROR the application did not answer";
}

}  // namespace appkit
