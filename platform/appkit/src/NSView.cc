/*
 * Keeps a tree of views, draws it with cairo into an image surface, and loads and draws PNG
 * images. setNeedsDisplay marks the root and queues a redraw on the main thread; display repaints
 * the whole tree through drawTree, which publishes a graphics context that drawRect and image
 * drawing pick up. Views measure from the bottom left and cairo from the top left, so positions
 * are flipped against the view's height on the way.
 */
#include "AppKit/NSView.h"

#include <CoreFoundation/CFRunLoop.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "AppKit/NSBundle.h"
#include "AppKit/NSImage.h"
#include "AppKit/NSObject.h"
#include "AppKit/NSWindow.h"

namespace {
// Set only while drawTree is inside a drawRect on this thread; code that draws must expect null
// otherwise.
thread_local NSGraphicsContext* t_current = nullptr;
}

NSGraphicsContext* NSGraphicsContext::currentContext() { return t_current; }

NSRect NSGraphicsContext::toSurface(const NSRect& rect) const {
    // In a view 100 high, a rectangle at y 10 with height 20 starts 70 below the top.
    return NSMakeRect(rect.origin.x, m_height - rect.origin.y - rect.size.height, rect.size.width,
                      rect.size.height);
}

NSView::~NSView() {
    // Done first, so the parent's list keeps no pointer to a deleted view.
    removeFromSuperview();
    for (NSView* view : m_subviews) {
        // Cleared so that the child's destructor does not erase itself from m_subviews while this
        // loop walks it.
        view->m_superview = nullptr;
        delete view;
    }
    if (m_surface != nullptr) cairo_surface_destroy(m_surface);
}

NSView* NSView::initWithFrame(const NSRect& frame) {
    m_frame = frame;
    return this;
}

void NSView::addSubview(NSView* view) {
    if (view == nullptr || view == this) return;
    // A view has one parent at a time. Adding it again to the same parent moves it to the end,
    // which puts it on top.
    view->removeFromSuperview();
    view->m_superview = this;
    m_subviews.push_back(view);
}

void NSView::removeFromSuperview() {
    if (m_superview == nullptr) return;
    auto& siblings = m_superview->m_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_superview = nullptr;
}

NSWindow* NSView::window() const {
    // The window is looked up on the root, so a view outside a window's tree gets whatever its own
    // root holds.
    const NSView* root = this;
    while (root->m_superview != nullptr) root = root->m_superview;
    return root->m_window;
}

NSView* NSView::hitTest(const NSPoint& point) {
    // The point comes in the parent's coordinates: with the frame at (20, 30), point (25, 40)
    // becomes (5, 10). The left and bottom edges belong to the view, the right and top edges do
    // not.
    const NSPoint local{point.x - m_frame.origin.x, point.y - m_frame.origin.y};
    if (local.x < 0 || local.y < 0 || local.x >= m_frame.size.width || local.y >= m_frame.size.height)
        return nullptr;
    // Later subviews are drawn over earlier ones, so the search starts from the last.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it)
        if (NSView* hit = (*it)->hitTest(local)) return hit;
    return this;
}

NSPoint NSView::convertPointToRoot(const NSPoint& point) const {
    NSPoint at = point;
    // Stops at the root without adding the root's own frame origin.
    for (const NSView* view = this; view->m_superview != nullptr; view = view->m_superview) {
        at.x += view->m_frame.origin.x;
        at.y += view->m_frame.origin.y;
    }
    return at;
}

void NSView::setNeedsDisplay(bool flag) {
    NSView* root = this;
    while (root->m_superview != nullptr) root = root->m_superview;
    // A false flag on a subview leaves the root's mark alone, since other views may still need
    // drawing.
    root->m_needsDisplay = root->m_needsDisplay || flag;
    m_needsDisplay = flag;
    // One queued redraw serves all requests that arrive before it runs.
    if (!flag || root->m_displayQueued) return;
    root->m_displayQueued = true;
    NSPerformOnMainThread([root] {
        // Cleared before drawing, so a request made meanwhile can queue another redraw.
        root->m_displayQueued = false;
        root->displayIfNeeded();
    });
}

void NSView::display() {
    const int width = static_cast<int>(m_frame.size.width);
    const int height = static_cast<int>(m_frame.size.height);
    // The surface is reused while its size in whole pixels is the same; a width of 100.7 counts as
    // 100.
    if (m_surface == nullptr || cairo_image_surface_get_width(m_surface) != width ||
        cairo_image_surface_get_height(m_surface) != height) {
        if (m_surface != nullptr) cairo_surface_destroy(m_surface);
        m_surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width > 0 ? width : 0, height > 0 ? height : 0);
    }
    cairo_t* cr = cairo_create(m_surface);
    // A reused surface still holds the last picture, so it is made transparent before drawing over
    // it.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    drawTree(cr);
    cairo_destroy(cr);
    cairo_surface_flush(m_surface);
    ++m_displayCount;
    if (m_window != nullptr) m_window->present();
}

// Draws this view with `cr`'s origin at its top left, then each subview
// translated to its frame and clipped to it.
void NSView::drawTree(cairo_t* cr) {
    NSGraphicsContext context;
    context.m_cairo = cr;
    context.m_height = m_frame.size.height;
    // Put back after drawRect, so drawing another view from inside one returns to the right
    // context.
    NSGraphicsContext* previous = t_current;
    t_current = &context;
    drawRect(bounds());
    t_current = previous;
    m_needsDisplay = false;
    for (NSView* view : m_subviews) {
        const NSRect& f = view->m_frame;
        cairo_save(cr);
        // With a parent 200 high, a child at y 30 with height 50 gets its top left 120 below the
        // parent's top.
        cairo_translate(cr, f.origin.x, m_frame.size.height - f.origin.y - f.size.height);
        cairo_rectangle(cr, 0, 0, f.size.width, f.size.height);
        cairo_clip(cr);
        view->drawTree(cr);
        // Undoes the translation and the clip before the next sibling is placed.
        cairo_restore(cr);
    }
}

bool NSView::writePNG(const std::string& path) const {
    // Fails until display has made a surface.
    return m_surface != nullptr &&
           cairo_surface_write_to_png(m_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

NSImage::~NSImage() { cairo_surface_destroy(m_surface); }

NSImage* NSImage::imageNamed(const std::string& name) {
    static std::mutex lock;
    static auto* cache = new std::map<std::string, NSImage*>;
    // Held through loading, so two threads cannot load the same image twice. A miss is not cached
    // and is looked up again next time; a found image is shared by all callers and must not be
    // deleted by them.
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache->find(name);
    if (it != cache->end()) return it->second;
    const std::string path = NSBundle::mainBundle()->pathForResource(name, "png");
    NSImage* image = path.empty() ? nullptr : imageWithContentsOfFile(path);
    if (image != nullptr) (*cache)[name] = image;
    return image;
}

NSImage* NSImage::imageWithContentsOfFile(const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo returns a surface in an error state instead of null, so the status has to
    // be checked.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    const size_t slash = path.find_last_of('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // icon.png becomes icon; a file called just .png keeps its name.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) name.resize(name.size() - 4);
    return new NSImage(surface, name);
}

NSSize NSImage::size() const {
    return NSMakeSize(cairo_image_surface_get_width(m_surface), cairo_image_surface_get_height(m_surface));
}

void NSImage::drawAtPoint(const NSPoint& point, const NSRect& fromRect, NSCompositingOperation op,
                          CGFloat fraction) {
    NSGraphicsContext* context = NSGraphicsContext::currentContext();
    if (context == nullptr) return;
    const NSSize own = size();
    // Cuts fromRect down to the image: for an image 32 wide, x 20 with width 20 ends at 32 and
    // draws 12.
    const CGFloat x0 = fromRect.origin.x > 0 ? fromRect.origin.x : 0;
    const CGFloat y0 = fromRect.origin.y > 0 ? fromRect.origin.y : 0;
    const CGFloat x1 = fromRect.origin.x + fromRect.size.width < own.width
                           ? fromRect.origin.x + fromRect.size.width
                           : own.width;
    const CGFloat y1 = fromRect.origin.y + fromRect.size.height < own.height
                           ? fromRect.origin.y + fromRect.size.height
                           : own.height;
    if (x1 <= x0 || y1 <= y0) return;
    const NSRect target = context->toSurface(NSMakeRect(point.x, point.y, x1 - x0, y1 - y0));
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    cairo_rectangle(cr, target.origin.x, target.origin.y, target.size.width, target.size.height);
    cairo_clip(cr);
    // Image rows run top to bottom; fromRect's origin is the image's bottom left.
    cairo_set_source_surface(cr, m_surface, target.origin.x - x0, target.origin.y - (own.height - y1));
    cairo_set_operator(cr, op == NSCompositeCopy    ? CAIRO_OPERATOR_SOURCE
                           : op == NSCompositeClear ? CAIRO_OPERATOR_CLEAR
                                                    : CAIRO_OPERATOR_OVER);
    // Painting covers the whole clip, so only the clip set above keeps it inside the target.
    cairo_paint_with_alpha(cr, fraction);
    cairo_restore(cr);
}
