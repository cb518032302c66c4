#pragma once

// What a user and a screen do on an X display, for tests of real windows: an
// X server of the test's own (Xvfb), and a client of it that finds a window
// and clicks it. Kept apart so that no test source sees Xlib's macros.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace appkittest {

// An Xvfb of its own, gone with the object; name() is empty when none started.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};

struct ShownWindow {
    unsigned long id = 0;  // 0: none
    int width = 0, height = 0;
};

// Waits until a top-level window named `title` is mapped on `display` and
// shows `rgb` (0xRRGGBB) at (x, y) from its top left.
ShownWindow WaitForShownWindow(const std::string& display, const std::string& title, int x, int y,
                               uint32_t rgb);

// A press of the left button at (x, y) of `window`, as the server delivers it.
bool ClickWindow(const std::string& display, unsigned long window, int x, int y);

}  // namespace appkittest
