#pragma once

// Views drawn with Cairo. A view draws into its own image surface when it is
// displayed, so what it shows can be read back pixel by pixel. Drawing uses
// Cocoa's coordinates (origin at the bottom left); the current graphics
// context turns them into the surface's.

#include <cairo.h>

#include <string>

#include "AppKit/NSGeometry.h"
#include "AppKit/NSObject.h"

class NSEvent;
class NSMenu;

enum NSCompositingOperation {
    NSCompositeClear = 0,
    NSCompositeCopy = 1,
    NSCompositeSourceOver = 2,
};

// The context a view draws into while its drawRect: runs.
class NSGraphicsContext {
public:
    static NSGraphicsContext* currentContext();
    cairo_t* cairo() const { return m_cairo; }
    CGFloat height() const { return m_height; }
    // The surface rectangle (top-left origin) of a rectangle in view coordinates.
    NSRect toSurface(const NSRect& rect) const;

private:
    friend class NSView;
    cairo_t* m_cairo = nullptr;
    CGFloat m_height = 0;
};

class NSResponder : public NSObject {
public:
    virtual void mouseDown(NSEvent*) {}
    virtual void rightMouseDown(NSEvent*) {}
};

class NSView : public NSResponder {
public:
    NSView() = default;
    explicit NSView(const NSRect& frame) : m_frame(frame) {}
    ~NSView() override;

    virtual NSView* initWithFrame(const NSRect& frame);
    const NSRect& frame() const { return m_frame; }
    void setFrame(const NSRect& frame) { m_frame = frame; }
    NSRect bounds() const { return NSMakeRect(0, 0, m_frame.size.width, m_frame.size.height); }

    virtual void drawRect(const NSRect&) {}
    virtual bool isOpaque() const { return false; }
    // A short "key=value ..." text of the view's own state, for the control socket.
    virtual std::string describeState() const { return std::string(); }

    // Marks the view; the main run loop displays it on its next turn.
    void setNeedsDisplay(bool flag);
    bool needsDisplay() const { return m_needsDisplay; }
    // Draws the view now into its surface.
    void display();
    void displayIfNeeded() {
        if (m_needsDisplay) display();
    }
    // How often the view was drawn, and its last picture (null before the first).
    int displayCount() const { return m_displayCount; }
    cairo_surface_t* surface() const { return m_surface; }
    // The last picture as a PNG file; false when there is none or it cannot be written.
    bool writePNG(const std::string& path) const;

private:
    NSRect m_frame;
    bool m_needsDisplay = false;
    bool m_displayQueued = false;
    int m_displayCount = 0;
    cairo_surface_t* m_surface = nullptr;
};

class NSControl : public NSView {
public:
    using NSView::NSView;
    NSMenu* menu() const { return m_menu; }
    virtual void setMenu(NSMenu* menu) { m_menu = menu; }

private:
    NSMenu* m_menu = nullptr;
};
