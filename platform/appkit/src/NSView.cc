#include "AppKit/NSView.h"

#include <CoreFoundation/CFRunLoop.h>

#include <map>
#include <mutex>

#include "AppKit/NSBundle.h"
#include "AppKit/NSImage.h"
#include "AppKit/NSObject.h"

namespace {
thread_local NSGraphicsContext* t_current = nullptr;
}

NSGraphicsContext* NSGraphicsContext::currentContext() { return t_current; }

NSRect NSGraphicsContext::toSurface(const NSRect& rect) const {
    return NSMakeRect(rect.origin.x, m_height - rect.origin.y - rect.size.height, rect.size.width,
                      rect.size.height);
}

NSView::~NSView() {
    if (m_surface != nullptr) cairo_surface_destroy(m_surface);
}

NSView* NSView::initWithFrame(const NSRect& frame) {
    m_frame = frame;
    return this;
}

void NSView::setNeedsDisplay(bool flag) {
    m_needsDisplay = flag;
    if (!flag || m_displayQueued) return;
    m_displayQueued = true;
    NSPerformOnMainThread([this] {
        m_displayQueued = false;
        displayIfNeeded();
    });
}

void NSView::display() {
    const int width = static_cast<int>(m_frame.size.width);
    const int height = static_cast<int>(m_frame.size.height);
    if (m_surface == nullptr || cairo_image_surface_get_width(m_surface) != width ||
        cairo_image_surface_get_height(m_surface) != height) {
        if (m_surface != nullptr) cairo_surface_destroy(m_surface);
        m_surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width > 0 ? width : 0, height > 0 ? height : 0);
    }
    cairo_t* cr = cairo_create(m_surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    NSGraphicsContext context;
    context.m_cairo = cr;
    context.m_height = m_frame.size.height;
    NSGraphicsContext* previous = t_current;
    t_current = &context;
    drawRect(bounds());
    t_current = previous;
    cairo_destroy(cr);
    cairo_surface_flush(m_surface);
    m_needsDisplay = false;
    ++m_displayCount;
}

bool NSView::writePNG(const std::string& path) const {
    return m_surface != nullptr &&
           cairo_surface_write_to_png(m_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

NSImage::~NSImage() { cairo_surface_destroy(m_surface); }

NSImage* NSImage::imageNamed(const std::string& name) {
    static std::mutex lock;
    static auto* cache = new std::map<std::string, NSImage*>;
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
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    const size_t slash = path.find_last_of('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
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
    cairo_paint_with_alpha(cr, fraction);
    cairo_restore(cr);
}
