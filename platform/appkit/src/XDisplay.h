#pragma once

// The process's connection to the X display, for the Cocoa layer's windows:
// opened when a window is first shown while DISPLAY names a display, kept
// for the life of the process and served by the main run loop in every mode.
// Every call is made on the main thread.

#include <cairo.h>

#include <map>
#include <string>

#include "AppKit/NSGeometry.h"
#include "CoreFoundation/CFFileDescriptor.h"

typedef struct _XDisplay Display;
class NSWindow;

namespace appkit {

class XDisplay {
public:
    // The connection; null when there is no display to connect to.
    static XDisplay* shared();

    // A top-level window, unmapped, for the content rectangle `frame` (Cocoa's
    // screen coordinates, from the bottom left), or in the middle of the
    // screen; 0 on failure. `owner` gets its clicks and is drawn again when
    // it is exposed.
    unsigned long createWindow(NSWindow* owner, const NSRect& frame, bool centred, const std::string& title);
    void destroyWindow(unsigned long window);
    void show(unsigned long window);
    void hide(unsigned long window);
    // Copies `picture` (the content view's surface) into the window.
    void paint(unsigned long window, cairo_surface_t* picture);

private:
    explicit XDisplay(Display* display);
    static void readable(CFFileDescriptorRef descriptor, CFOptionFlags, void* info);
    // Handles every event the connection holds.
    void pump();
    // Events Xlib read while it waited for a reply are not seen by the run
    // loop's descriptor source: each call ends by serving them.
    void flush();

    Display* m_display;
    unsigned long m_deleteWindow;  // the WM_DELETE_WINDOW atom
    CFFileDescriptorRef m_descriptor = nullptr;
    std::map<unsigned long, NSWindow*> m_windows;
    bool m_pumpQueued = false;
};

}  // namespace appkit
