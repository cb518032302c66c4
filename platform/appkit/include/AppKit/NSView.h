#pragma once

// Views drawn with Cairo. A view draws into its own image surface when it is
// displayed, so what it shows can be read back pixel by pixel. Drawing uses
// Cocoa's coordinates (origin at the bottom left); the current graphics
// context turns them into the surface's.
//
// Views form trees: a view holds its subviews, which it owns (they are
// deleted with it) and draws into its own picture, each at its frame (in the
// superview's coordinates), later ones on top. The root of a window's tree
// is its content view (NSWindow.h). Views are used on the main thread.

#include <cairo.h>

#include <string>
#include <vector>

#include "AppKit/NSGeometry.h"
#include "AppKit/NSObject.h"

class NSEvent;
class NSMenu;
class NSWindow;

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
    // Deletes the subviews, and leaves the superview.
    ~NSView() override;

    virtual NSView* initWithFrame(const NSRect& frame);
    const NSRect& frame() const { return m_frame; }
    void setFrame(const NSRect& frame) { m_frame = frame; }
    NSRect bounds() const { return NSMakeRect(0, 0, m_frame.size.width, m_frame.size.height); }

    NSView* superview() const { return m_superview; }
    const std::vector<NSView*>& subviews() const { return m_subviews; }
    // Takes `view` as the last (topmost) subview, out of its old superview.
    void addSubview(NSView* view);
    // Leaves the superview; the caller owns the view again.
    void removeFromSuperview();
    // The window whose content view is the root of this tree; null for none.
    NSWindow* window() const;
    // The deepest view of this tree under `point`, given in the superview's
    // coordinates (a later subview before an earlier one); null when the
    // point lies outside this view.
    virtual NSView* hitTest(const NSPoint& point);
    // `point` of this view in the coordinates of the root of its tree.
    NSPoint convertPointToRoot(const NSPoint& point) const;

    virtual void drawRect(const NSRect&) {}
    virtual bool isOpaque() const { return false; }
    // A short "key=value ..." text of the view's own state, for the control socket.
    virtual std::string describeState() const { return std::string(); }

    // Marks the view; the main run loop displays the root of its tree on its
    // next turn.
    void setNeedsDisplay(bool flag);
    bool needsDisplay() const { return m_needsDisplay; }
    // Draws the view and its subviews now into its surface (and a window's
    // content view onto the window's screen).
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
    friend class NSWindow;
    void drawTree(cairo_t* cr);

    NSRect m_frame;
    NSView* m_superview = nullptr;
    std::vector<NSView*> m_subviews;
    NSWindow* m_window = nullptr;  // set on a window's content view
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
