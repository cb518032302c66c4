#include "main_loop.h"

#include <CoreFoundation/CoreFoundation.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "cef/cef_app.h"
#include "cef/cef_task.h"

namespace engine {
namespace {
// Engine work is performed in the common modes; start-up waits run this
// mode of the engine's own, so the application's default-mode work waits
// for the real message loop.
const CFRunLoopMode kEngineMode = "vorn.engine.wait";
}  // namespace

void PostToMain(std::function<void()> task) {
    CFRunLoopPerformBlock(CFRunLoopGetMain(), kCFRunLoopCommonModes, std::move(task));
}

bool RunEngineUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return done();
        CFRunLoopRunInMode(kEngineMode, left < 0.005 ? left : 0.005, true);
    }
    return true;
}

bool OnMainThread() { return syscall(SYS_gettid) == getpid(); }

}  // namespace engine

void CefRunMessageLoop() { CFRunLoopRun(); }

void CefQuitMessageLoop() {
    // Performed rather than stopped at once: a stop while the loop is not
    // running would be lost, and this one waits for the loop.
    CFRunLoopPerformBlock(CFRunLoopGetMain(), kCFRunLoopDefaultMode,
                          [] { CFRunLoopStop(CFRunLoopGetMain()); });
}

void CefDoMessageLoopWork() { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false); }

bool CefPostTask(CefThreadId, std::function<void()> task) {
    engine::PostToMain(std::move(task));
    return true;
}

bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task) {
    if (!task) return false;
    return CefPostTask(threadId, std::function<void()>([task] { task->Execute(); }));
}

// Every engine thread id is served by the main run loop.
bool CefCurrentlyOn(CefThreadId) { return engine::OnMainThread(); }
