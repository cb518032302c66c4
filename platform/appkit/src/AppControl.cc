/*
 * Lets another process of the same user drive and inspect the running application with text
 * commands on a Unix socket, and turns SIGTERM and SIGINT into an orderly quit. One thread polls
 * the listener, the signal pipe and the stop pipe, and gives each accepted client a detached
 * thread that reads lines and passes them to runCommand. Work on AppKit objects is carried to the
 * main run loop while the client thread waits for the answer. A lock file decides which instance
 * owns the socket path. At exit stopAppControl wakes the threads, waits for them and removes the
 * socket.
 */
#include "AppKit/AppControl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "AppControl_internal.h"
#include "AppKit/NSAppleEventManager.h"
#include "AppKit/NSApplication.h"
#include "AppKit/NSButton.h"
#include "AppKit/NSStatusBar.h"
#include "AppKit/NSUserNotification.h"
#include "AppKit/NSWindow.h"
#include "AppKit/NSWindowSnapshot.h"
#include "CoreFoundation/CFRunLoop.h"
#include "tessel/TesselFolder.h"

namespace {

// Clients are served on threads of their own, so that one that idles or
// waits for the main loop holds up neither the others nor the signals: at
// most kMaxClients at once (the next is refused with an answer line), each
// closed when a command line takes longer than kIdleTimeout to arrive or an
// answer longer than that to be taken.
constexpr int kMaxClients = 8;
constexpr std::chrono::seconds kIdleTimeout{5};

// Written by onSignal and read by serve. Both ends are non-blocking, so the handler cannot stall
// on a full pipe.
int g_signalPipe[2] = {-1, -1};
int g_stopPipe[2] = {-1, -1};  // readable once the process stops: every thread polls it
int g_listener = -1;
int g_lockFd = -1;  // the flock that makes this process the socket's owner
// Set before the serving thread starts and not changed afterwards, so it is read without a lock.
std::string g_socketPath;
std::thread* g_thread = nullptr;
// Atomic because client threads read it in onMainLoop without holding a lock that the stopping
// thread takes.
std::atomic<bool> g_stopping{false};

// Guards g_clients, the number of client threads still running; g_clientsDone is notified at each
// decrement.
std::mutex g_clientsLock;
std::condition_variable g_clientsDone;
int g_clients = 0;

// Runs in signal context, where few calls are allowed. write is one of them, so the handler only
// leaves a byte and serve does the rest on its own thread.
void onSignal(int) {
    const char byte = 1;
    (void)!write(g_signalPipe[1], &byte, 1);
}

// The last component of the executable's path: "/usr/bin/demo" gives "demo". readlink does not
// terminate its result, hence the byte kept free in the buffer; when the link cannot be read the
// name is "app".
std::string programName() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) return "app";
    exe[n] = '\0';
    const char* slash = std::strrchr(exe, '/');
    return slash != nullptr ? slash + 1 : exe;
}

// The commands address the first item created. The bar owns it, and the callers look it up inside
// onMainLoop, so the list is read on the main thread.
NSStatusItem* firstStatusItem() {
    const auto& items = NSStatusBar::systemStatusBar()->items();
    return items.empty() ? nullptr : items.front();
}

// Runs `work` on the main run loop as the application's event and waits for
// its answer; gives up when the loop does not serve it or the process ends.
// Work given up on is not done later, when the client has been told it
// failed (a press kept for the next alert would be a click nobody made).
// Work in kCFRunLoopCommonModes is served during a modal run too.
std::string onMainLoop(std::function<std::string()> work, CFRunLoopMode mode = kCFRunLoopDefaultMode) {
    // State shared by the waiting client thread and the block on the main loop; its fields are
    // read and written under `lock`.
    struct Answer {
        std::mutex lock;
        std::condition_variable ready;
        bool given = false;
        bool abandoned = false;
        std::string text;
    };
    // Shared ownership, because the block may still be queued after the waiting thread has given
    // up and returned.
    auto answer = std::make_shared<Answer>();
    CFRunLoopPerformBlock(CFRunLoopGetMain(), mode, [work = std::move(work), answer] {
        {
            std::lock_guard<std::mutex> lock(answer->lock);
            if (answer->abandoned) return;
        }
        // The lock is not held while the work runs, so the waiting thread can still wake every 100
        // ms to look at g_stopping. Work that has begun runs to its end even when nobody waits for
        // it any more.
        std::string text;
        NSEvent* event = NSEvent::applicationEvent([&] { text = work(); });
        NSApplication::sharedApplication()->sendEvent(event);
        event->release();
        std::lock_guard<std::mutex> lock(answer->lock);
        answer->text = std::move(text);
        answer->given = true;
        answer->ready.notify_all();
    });
    std::unique_lock<std::mutex> lock(answer->lock);
    // At most 300 waits of 100 ms, so 30 seconds in all. The short slices let a stopping process
    // be noticed soon, since setting g_stopping does not notify this condition variable.
    for (int waited = 0; waited < 300 && !g_stopping; ++waited)
        if (answer->ready.wait_for(lock, std::chrono::milliseconds(100), [&] { return answer->given; }))
            return answer->text;
    // The lock is held here again, so a block that has not yet checked the flag will see it and
    // return without doing the work.
    answer->abandoned = true;
    return "ERROR the application did not answer";
}

// With a view the answer reads like "OK menu=closed draws=3", followed by the view's own state if
// it has any; without one it ends after the menu's state.
std::string statusState() {
    NSStatusItem* item = firstStatusItem();
    if (item == nullptr) return "ERROR no status item";
    std::ostringstream out;
    out << "OK menu=" << (item->openMenu() != nullptr ? "open" : "closed");
    if (NSView* view = item->view()) {
        out << " draws=" << view->displayCount();
        const std::string own = view->describeState();
        if (!own.empty()) out << " " << own;
    }
    return out.str();
}

// Sends the click through the application as a real mouse event on the item's view, so the view's
// own handler decides what happens.
std::string statusClick(NSEventType type) {
    NSStatusItem* item = firstStatusItem();
    if (item == nullptr || item->view() == nullptr) return "ERROR no status item";
    NSEvent* event = NSEvent::mouseEvent(type, item->view());
    NSApplication::sharedApplication()->sendEvent(event);
    event->release();
    return "OK";
}

// Closing sends no action, choosing sends the chosen item's. Both need a menu that is already
// open, for instance after a status-click.
std::string statusMenu(const std::string& verb, const std::string& which) {
    NSStatusItem* item = firstStatusItem();
    if (item == nullptr || item->openMenu() == nullptr) return "ERROR no open status menu";
    if (verb == "close") {
        item->closeMenu();
        return "OK";
    }
    NSMenu* menu = item->openMenu();
    int index = -1;
    // A text of digits alone is an index from 0, so "2" means the third item, and an item titled
    // "2" cannot be chosen by its title. Other texts must equal a title exactly; the last match
    // wins, and without one the index stays -1.
    if (!which.empty() && std::strspn(which.c_str(), "0123456789") == which.size()) {
        index = std::atoi(which.c_str());
    } else {
        for (int i = 0; i < menu->numberOfItems(); ++i)
            if (menu->itemAtIndex(i)->title() == which) index = i;
    }
    if (menu->itemAtIndex(index) == nullptr) return "ERROR no such item";
    item->closeMenu(index);
    return "OK";
}

// Four short names stand for the action of their item, so "quit" looks for "quit:". Other names
// are passed to findItem unchanged.
std::string chooseMenu(const std::string& name) {
    static const std::map<std::string, std::string> actions = {{"about", "orderFrontStandardAboutPanel:"},
                                                               {"preferences", "openPreference:"},
                                                               {"help", "showHelp:"},
                                                               {"quit", "quit:"}};
    NSMenu* menu = NSApplication::sharedApplication()->mainMenu();
    if (menu == nullptr) return "ERROR no main menu";
    auto known = actions.find(name);
    NSMenuItem* item = menu->findItem(known != actions.end() ? known->second : name);
    if (item == nullptr) return "ERROR no such menu item";
    return NSApplication::sharedApplication()->sendAction(item->action(), item->target(), item)
               ? "OK"
               : "ERROR nobody answers " + item->action();
}

// The descriptor lives on the stack for the length of the dispatch, so a handler must not keep its
// address.
std::string getURL(const std::string& url) {
    NSAppleEventDescriptor event(kInternetEventClass, kAEGetURL);
    event.setParam(keyDirectObject, url);
    return NSAppleEventManager::sharedAppleEventManager()->dispatch(&event) ? "OK" : "ERROR no handler";
}

// Walks the tree depth first, each view before its subviews and those in the order they were
// added. This order gives alert-press its numbers: in an alert 0 is the button added first.
void collectButtons(NSView* view, std::vector<NSButton*>& buttons) {
    if (auto* button = dynamic_cast<NSButton*>(view)) buttons.push_back(button);
    for (NSView* subview : view->subviews()) collectButtons(subview, buttons);
}

// Presses a button of the modal window (an alert's), as a click in its middle.
std::string alertPress(const std::string& which) {
    NSWindow* window = NSApplication::sharedApplication()->modalWindow();
    if (window == nullptr || window->contentView() == nullptr) return "ERROR no alert";
    std::vector<NSButton*> buttons;
    collectButtons(window->contentView(), buttons);
    NSButton* chosen = nullptr;
    if (!which.empty() && std::strspn(which.c_str(), "0123456789") == which.size()) {
        const size_t index = std::strtoul(which.c_str(), nullptr, 10);
        if (index < buttons.size()) chosen = buttons[index];
    } else {
        // Titles are compared without regard to ASCII case, and the last match wins.
        for (NSButton* button : buttons)
            if (strcasecmp(button->title().c_str(), which.c_str()) == 0) chosen = button;
    }
    if (chosen == nullptr) return "ERROR no such button";
    // The frame is in the superview's coordinates, so the conversion starts from the superview. A
    // frame at (320, 16) of 80 by 28 gives the middle (360, 30) there.
    const NSRect& f = chosen->frame();
    const NSPoint middle = chosen->superview()->convertPointToRoot(
        NSPoint{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    NSEvent* click = NSEvent::mouseEvent(NSEventTypeLeftMouseDown, window, middle);
    NSApplication::sharedApplication()->sendEvent(click);
    click->release();
    return "OK";
}

// The first line carries the number of entries, then each follows with its fields separated by
// tabs. It reads the history, so removed notifications are listed too.
std::string notifications() {
    const auto list = NSUserNotificationCenter::defaultUserNotificationCenter()->history();
    std::ostringstream out;
    out << "OK " << list.size();
    for (const auto& n : list)
        out << "\n"
            << n.title << "\t" << n.subtitle << "\t" << n.informativeText << "\t"
            << (n.presented ? "shown" : "recorded");
    return out.str();
}

// Splits a line into its verb and the rest. The rest keeps its inner spaces, so "menu Open File"
// asks for "Open File". A known verb with a missing or wrong argument falls through to the unknown
// command answer.
std::string runCommand(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in >> std::ws, rest);
    if (verb == "menu" && !rest.empty()) return onMainLoop([rest] { return chooseMenu(rest); });
    if (verb == "status-click" && (rest == "left" || rest == "right"))
        return onMainLoop([rest] {
            return statusClick(rest == "left" ? NSEventTypeLeftMouseDown : NSEventTypeRightMouseDown);
        });
    if (verb == "status-menu") {
        std::istringstream args(rest);
        std::string what, which;
        args >> what;
        std::getline(args >> std::ws, which);
        if (what == "close" || (what == "choose" && !which.empty()))
            return onMainLoop([what, which] { return statusMenu(what, which); });
    }
    if (verb == "status-state") return onMainLoop(statusState);
    if (verb == "status-snapshot" && !rest.empty())
        return onMainLoop([rest] {
            NSStatusItem* item = firstStatusItem();
            if (item == nullptr || item->view() == nullptr) return std::string("ERROR no status item");
            // A view marked for display may still be waiting for the loop's next turn; drawing it
            // first makes the file show its present state.
            item->view()->displayIfNeeded();
            return std::string(item->view()->writePNG(rest) ? "OK" : "ERROR cannot write " + rest);
        });
    if (verb == "reopen")
        return onMainLoop([] {
            NSApplication::sharedApplication()->reopen();
            return std::string("OK");
        });
    if (verb == "geturl" && !rest.empty()) return onMainLoop([rest] { return getURL(rest); });
    if (verb == "close-window" && !rest.empty())
        return onMainLoop([rest] {
            return std::string(
                NSApplication::sharedApplication()->closeWindow(rest) ? "OK" : "ERROR no such window");
        });
    if (verb == "notifications") return onMainLoop(notifications);
    // An alert runs modally, when work queued in the default mode would wait until it ends, so
    // this command alone asks for the common modes.
    if (verb == "alert-press" && !rest.empty())
        return onMainLoop([rest] { return alertPress(rest); }, kCFRunLoopCommonModes);
    // Called directly on the client thread, as it does its own passing to the main loop and its
    // own waiting.
    if (verb == "window-snapshot") return appkit::WindowSnapshotCommand(rest);
    return "ERROR unknown command: " + line;
}

// Compares the user the kernel recorded for the connecting process with this process's effective
// user; a failed lookup counts as a refusal.
bool samePeer(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// Serves one client: a command a line, an answer a line (or several, ended by
// the next command's answer), until it closes, idles too long or the process
// stops.
void serveClient(int fd) {
    const timeval sendTimeout{static_cast<time_t>(kIdleTimeout.count()), 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
    std::string buffer;
    char chunk[4096];
    // The deadline covers a whole command: single bytes or empty lines do not extend it, and only
    // an answer that was sent starts it anew.
    auto deadline = std::chrono::steady_clock::now() + kIdleTimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        // The stop byte is never read from its pipe, so it stays readable and ends every thread
        // that polls it.
        pollfd fds[2] = {{fd, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || fds[1].revents != 0) return;
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n <= 0) return;
        buffer.append(chunk, static_cast<size_t>(n));
        // Bounds what a client can make the process hold. The check comes before lines are cut
        // out, so it counts the unfinished line together with the chunk just read.
        if (buffer.size() > 65536) return;
        size_t end;
        // One read may bring several commands or part of one. Complete lines are answered in
        // order; a remainder stays in the buffer for the next read.
        while ((end = buffer.find('\n')) != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            const std::string answer = runCommand(line) + "\n";
            // With the send timeout set above, a client that does not read yields a short count or
            // an error, and either ends the connection. MSG_NOSIGNAL keeps a closed peer from
            // raising SIGPIPE.
            if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()))
                return;
            deadline = std::chrono::steady_clock::now() + kIdleTimeout;
        }
    }
}

void startClient(int fd) {
    if (!samePeer(fd)) {
        std::fprintf(stderr, "control: a peer of another user was refused\n");
        close(fd);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_clientsLock);
        if (g_clients < kMaxClients) {
            // Counted here rather than in the new thread, so that the next accept and
            // stopAppControl already see this client.
            ++g_clients;
            std::thread([fd] {
                serveClient(fd);
                close(fd);
                std::lock_guard<std::mutex> lock(g_clientsLock);
                --g_clients;
                g_clientsDone.notify_all();
            }).detach();
            return;
        }
    }
    // Sent from the accepting thread, so it must not wait: a client that cannot take the line at
    // once just loses it.
    static const char kBusy[] = "ERROR busy: too many clients\n";
    (void)!send(fd, kBusy, sizeof(kBusy) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
}

void serve() {
    for (;;) {
        pollfd fds[3] = {{g_listener, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the signals and the listener, so no client is accepted once the stop
        // has been seen.
        if (fds[2].revents != 0) return;
        if (fds[1].revents != 0) {
            char drain[64];
            (void)!read(g_signalPipe[0], drain, sizeof(drain));
            // The desktop asks the program to quit: the same path as the Quit item.
            NSPerformOnMainThread([] { NSApplication::sharedApplication()->terminate(nullptr); });
        }
        if (fds[0].revents != 0) {
            const int client = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) startClient(client);
        }
    }
}

// Registered with atexit. The order matters: the flag and the byte first, then the serving thread
// is joined so that no client can be added, and only then are the remaining clients awaited.
void stopAppControl() {
    g_stopping = true;
    if (g_stopPipe[1] >= 0) {
        const char byte = 1;
        (void)!write(g_stopPipe[1], &byte, 1);
    }
    if (g_thread != nullptr) {
        g_thread->join();
        delete g_thread;
        g_thread = nullptr;
    }
    {
        // Every client sees the stop at once; a command that waits for the
        // main loop gives up within a tenth of a second.
        std::unique_lock<std::mutex> lock(g_clientsLock);
        g_clientsDone.wait_for(lock, std::chrono::seconds(2), [] { return g_clients == 0; });
    }
    // Only the instance that is listening removes the socket file; one that lost the lock has -1
    // here and leaves the owner's socket alone.
    if (g_listener >= 0) {
        close(g_listener);
        unlink(g_socketPath.c_str());
        g_listener = -1;
    }
    // Released last, so that another instance cannot take the path and have its new socket
    // unlinked by this one.
    if (g_lockFd >= 0) {
        close(g_lockFd);
        g_lockFd = -1;
    }
}

// Takes the lock file beside the socket; false when a running instance of
// the program holds it. The lock goes with the process, so a socket left by
// one that died is stale and may be replaced.
bool ownSocketPath() {
    const std::string lockPath = g_socketPath + ".lock";
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor and holding the
    // lock after this process ends. O_NOFOLLOW makes the open fail on a symbolic link.
    g_lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (g_lockFd >= 0 && flock(g_lockFd, LOCK_EX | LOCK_NB) == 0) return true;
    if (g_lockFd >= 0 && errno == EWOULDBLOCK)
        std::fprintf(stderr,
                     "control: %s belongs to another running instance; this one has no control socket\n",
                     g_socketPath.c_str());
    else
        std::fprintf(stderr, "control: cannot lock %s: %s\n", lockPath.c_str(), std::strerror(errno));
    if (g_lockFd >= 0) close(g_lockFd);
    g_lockFd = -1;
    return false;
}

}  // namespace

// For the name "demo" this is "demo.control" in the user's folder; empty when there is no folder,
// which StartAppControl takes as no usable path.
std::string AppControlSocketPath(const std::string& name) {
    const std::string folder = TesselUserFolder();
    if (folder.empty()) return std::string();
    return folder + "/" + name + ".control";
}

namespace appkit {

bool AppControlStopping() { return g_stopping; }

// Later calls do nothing, even when the first one failed.
void StartAppControl() {
    static bool started = false;
    if (started) return;
    started = true;
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(g_stopPipe, O_CLOEXEC) != 0) return;
    // The handlers are installed only once both pipes exist, since onSignal writes to one at any
    // moment from here on.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restarts many interrupted system calls, but not poll, which is why the polling loops handle
    // EINTR themselves.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    g_socketPath = AppControlSocketPath(programName());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating null, which the copy below includes.
    if (!g_socketPath.empty() && g_socketPath.size() < sizeof(address.sun_path)) {
        if (!ownSocketPath()) {
            // Another instance keeps its socket; the signals still reach terminate: here.
            g_thread = new std::thread(serve);
            std::atexit(stopAppControl);
            return;
        }
        std::memcpy(address.sun_path, g_socketPath.c_str(), g_socketPath.size() + 1);
        g_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // bind fails on an existing file. Removing it is right only because the lock is already
        // held, so no running instance listens there.
        unlink(g_socketPath.c_str());  // a stale socket of an earlier run
        // Creates the socket file without rights for group and others. The mask belongs to the
        // whole process, so it is put back on success and failure alike.
        const mode_t old = umask(0077);
        if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(g_listener, 8) != 0) {
            std::fprintf(stderr, "control: cannot listen on %s: %s\n", g_socketPath.c_str(),
                         std::strerror(errno));
            if (g_listener >= 0) close(g_listener);
            g_listener = -1;
        }
        umask(old);
    } else {
        std::fprintf(stderr, "control: no usable socket path\n");
    }
    // Without the socket (poll skips the descriptor -1) the signals still reach terminate:.
    g_thread = new std::thread(serve);
    std::atexit(stopAppControl);
}

}  // namespace appkit
