#include "support/x_client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

// Fontconfig keeps what it loads for text (the alerts' and buttons' titles)
// until the process ends; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace appkittest {

VirtualDisplay::VirtualDisplay() {
    int ready[2];
    if (pipe(ready) != 0) return;
    const std::string fd = std::to_string(ready[1]);
    const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                          "1024x768x24", "-nolisten",  "tcp",      nullptr};
    if (posix_spawnp(&m_pid, "Xvfb", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        m_pid = -1;
        close(ready[0]);
        close(ready[1]);
        return;
    }
    close(ready[1]);
    char number[16] = {0};
    if (read(ready[0], number, sizeof number - 1) > 0)
        m_name = ":" + std::string(number, strcspn(number, "\n"));
    close(ready[0]);
}

VirtualDisplay::~VirtualDisplay() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status;
    waitpid(m_pid, &status, 0);
}

namespace {

bool shows(Display* display, Window window, const std::string& title, int x, int y, uint32_t rgb,
           XWindowAttributes* attributes) {
    char* name = nullptr;
    const bool named = XFetchName(display, window, &name) && name != nullptr && title == name;
    if (name != nullptr) XFree(name);
    if (!named || !XGetWindowAttributes(display, window, attributes) || attributes->map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    const bool painted = image != nullptr && (XGetPixel(image, 0, 0) & 0xffffff) == rgb;
    if (image != nullptr) XDestroyImage(image);
    return painted;
}

}  // namespace

ShownWindow WaitForShownWindow(const std::string& name, const std::string& title, int x, int y,
                               uint32_t rgb) {
    ShownWindow found;
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return found;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (found.id == 0 && std::chrono::steady_clock::now() < end) {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && found.id == 0; ++i) {
            XWindowAttributes attributes;
            if (!shows(display, children[i], title, x, y, rgb, &attributes)) continue;
            found.id = children[i];
            found.width = attributes.width;
            found.height = attributes.height;
        }
        if (children != nullptr) XFree(children);
        if (found.id == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(display);
    return found;
}

bool ClickWindow(const std::string& name, unsigned long window, int x, int y) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    XEvent click{};
    click.xbutton.type = ButtonPress;
    click.xbutton.display = display;
    click.xbutton.window = window;
    click.xbutton.root = DefaultRootWindow(display);
    click.xbutton.button = Button1;
    click.xbutton.same_screen = True;
    click.xbutton.x = x;
    click.xbutton.y = y;
    const bool sent = XSendEvent(display, window, True, ButtonPressMask, &click) != 0;
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

}  // namespace appkittest
