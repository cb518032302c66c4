/*
 * Carries the Cocoa layer's windows over one Xlib connection. Requests go out through flush(),
 * while events come in through pump(), which is started either by the connection's descriptor on
 * the main run loop or by a block that flush() queues. m_windows leads from an X window to its
 * NSWindow, so an event reaches its owner only between createWindow and destroyWindow.
 */
#include "XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

#include <cstdlib>

#include "AppKit/NSApplication.h"
#include "AppKit/NSWindow.h"
#include "CoreFoundation/CFRunLoop.h"

namespace appkit {

XDisplay* XDisplay::shared() {
    // Kept once made; asked again while there is none (DISPLAY may be set later).
    static XDisplay* connection = nullptr;
    if (connection != nullptr) return connection;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    if (Display* display = XOpenDisplay(name)) connection = new XDisplay(display);
    return connection;
}

XDisplay::XDisplay(Display* display)
    : m_display(display), m_deleteWindow(XInternAtom(display, "WM_DELETE_WINDOW", False)) {
    CFFileDescriptorContext context{0, this, nullptr, nullptr, nullptr};
    // The false leaves closing the socket to Xlib, which owns it.
    m_descriptor = CFFileDescriptorCreate(nullptr, ConnectionNumber(display), false, readable, &context);
    CFRunLoopSourceRef source = CFFileDescriptorCreateRunLoopSource(nullptr, m_descriptor, 0);
    CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
    // The run loop holds its own reference to the source.
    CFRelease(source);
    CFFileDescriptorEnableCallBacks(m_descriptor, kCFFileDescriptorReadCallBack);
}

void XDisplay::readable(CFFileDescriptorRef descriptor, CFOptionFlags, void* info) {
    static_cast<XDisplay*>(info)->pump();
    // Descriptor callbacks fire once per enabling; without this line later events would no longer
    // wake the run loop.
    CFFileDescriptorEnableCallBacks(descriptor, kCFFileDescriptorReadCallBack);
}

unsigned long XDisplay::createWindow(NSWindow* owner, const NSRect& frame, bool centred,
                                     const std::string& title) {
    const int screen = DefaultScreen(m_display);
    // X refuses a window with a zero side, so an empty frame becomes one pixel.
    const int width = frame.size.width > 0 ? static_cast<int>(frame.size.width) : 1;
    const int height = frame.size.height > 0 ? static_cast<int>(frame.size.height) : 1;
    const int screenWidth = DisplayWidth(m_display, screen);
    const int screenHeight = DisplayHeight(m_display, screen);
    const int x = centred ? (screenWidth - width) / 2 : static_cast<int>(frame.origin.x);
    // Turns Cocoa's bottom edge into X's top edge: on a screen 1080 high, a frame at y 100 and 200
    // high starts at row 1080 - 100 - 200 = 780.
    const int y =
        centred ? (screenHeight - height) / 2 : screenHeight - static_cast<int>(frame.origin.y) - height;
    const Window window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), x, y,
                                              static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                              BlackPixel(m_display, screen), WhitePixel(m_display, screen));
    if (window == 0) return 0;
    XStoreName(m_display, window, title.c_str());
    // XStoreName sets the older title property; this one carries the title as UTF-8, with its
    // length in bytes.
    XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_NAME", False),
                    XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // A close box asks the program instead of ending its connection.
    Atom protocols[] = {static_cast<Atom>(m_deleteWindow)};
    XSetWMProtocols(m_display, window, protocols, 1);
    // Where the window manager leaves it: the size it was made with.
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PPosition | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    // Equal minimum and maximum tell the window manager that the window cannot be resized.
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(m_display, window, hints);
    XFree(hints);
    XSelectInput(m_display, window, ExposureMask | ButtonPressMask | StructureNotifyMask);
    // The owner is a plain pointer. NSWindow's destructor calls destroyWindow, which removes it
    // before it can dangle.
    m_windows[window] = owner;
    flush();
    return window;
}

void XDisplay::destroyWindow(unsigned long window) {
    // Events for this window may still be queued; with the entry gone, pump() passes over them.
    m_windows.erase(window);
    XDestroyWindow(m_display, window);
    flush();
}

void XDisplay::show(unsigned long window) {
    XMapRaised(m_display, window);
    flush();
}

void XDisplay::hide(unsigned long window) {
    XUnmapWindow(m_display, window);
    flush();
}

void XDisplay::paint(unsigned long window, cairo_surface_t* picture) {
    XWindowAttributes attributes;
    // This waits for a reply from the server, and Xlib may read events into its queue meanwhile;
    // the flush at the end picks them up.
    if (!XGetWindowAttributes(m_display, window, &attributes)) return;
    cairo_surface_t* target =
        cairo_xlib_surface_create(m_display, window, attributes.visual, attributes.width, attributes.height);
    cairo_t* cr = cairo_create(target);
    // SOURCE replaces the window's pixels, where the default operator would blend a translucent
    // picture with the old content.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    flush();
}

void XDisplay::flush() {
    XFlush(m_display);
    // QueuedAlready counts only events Xlib has already read, for which the descriptor will not
    // become readable again. At most one block is pending at a time.
    if (m_pumpQueued || XEventsQueued(m_display, QueuedAlready) == 0) return;
    m_pumpQueued = true;
    // Deferred to the run loop, so that no click or redraw is handled in the middle of the
    // caller's own work.
    CFRunLoopPerformBlock(CFRunLoopGetMain(), kCFRunLoopCommonModes, [this] {
        // Cleared before pumping, so that a flush() made by a handler can queue another block.
        m_pumpQueued = false;
        pump();
    });
}

void XDisplay::pump() {
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        // Looked up afresh for each event, since handling the previous one may have destroyed a
        // window.
        auto owner = m_windows.find(event.xany.window);
        if (owner == m_windows.end()) continue;
        NSWindow* window = owner->second;
        // A count above 0 means more Expose events of the same series follow; drawing on the last
        // one redraws the content once.
        if (event.type == Expose && event.xexpose.count == 0) {
            if (NSView* content = window->contentView()) content->display();
        } else if (event.type == ButtonPress && event.xbutton.button == Button1) {
            // X counts rows from the top, Cocoa from the bottom.
            const NSPoint at{static_cast<CGFloat>(event.xbutton.x),
                             window->frame().size.height - 1 - static_cast<CGFloat>(event.xbutton.y)};
            NSEvent* click = NSEvent::mouseEvent(NSEventTypeLeftMouseDown, window, at);
            NSApplication::sharedApplication()->sendEvent(click);
            click->release();
        }
        // WM_DELETE_WINDOW and the structure events need nothing more.
    }
}

}  // namespace appkit
