#pragma once

// A window's picture, for the control socket's "window-snapshot NAME PATH".
// The program's browser layer keeps the windows, so the program installs how
// to take one: the handler runs on the main thread, writes the PNG of window
// NAME to PATH and calls `done` once, from any thread, with the answer line
// ("OK" or "ERROR ...").

#include <functional>
#include <string>

typedef std::function<void(const std::string& name, const std::string& path,
                           std::function<void(const std::string& answer)> done)>
    NSWindowSnapshotHandler;

void NSSetWindowSnapshotHandler(NSWindowSnapshotHandler handler);

namespace appkit {

// The control command: `arguments` is "NAME PATH". Runs the handler on the
// main run loop and waits for its answer (an error after 30 seconds).
std::string WindowSnapshotCommand(const std::string& arguments);

}  // namespace appkit
