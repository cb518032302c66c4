/*
 * Draws a push button with a centred title and sends its action through the shared application on
 * mouse down. Both setters ask for a redraw, and a key equivalent of carriage return selects the
 * filled blue look of a default button.
 */
#include "AppKit/NSButton.h"

#include <algorithm>
#include <cmath>

#include "AppKit/NSApplication.h"
#include "TextDrawing.h"

namespace {
constexpr double kFontSize = 13;
constexpr double kMargin = 14;  // on either side of the title
constexpr double kRadius = 5;
}  // namespace

void NSButton::setTitle(const std::string& title) {
    m_title = title;
    setNeedsDisplay(true);
}

void NSButton::setKeyEquivalent(const std::string& key) {
    m_keyEquivalent = key;
    setNeedsDisplay(true);
}

CGFloat NSButton::fittingWidth(CGFloat minimum) const {
    // A title 40.3 wide rounds up to 41 and gets 28 of margin, giving 69; a minimum of 80 would
    // win over that.
    return std::max(minimum, std::ceil(appkit::TextWidth(m_title, kFontSize, false)) + 2 * kMargin);
}

void NSButton::drawRect(const NSRect&) {
    NSGraphicsContext* context = NSGraphicsContext::currentContext();
    if (context == nullptr) return;
    cairo_t* cr = context->cairo();
    const double w = frame().size.width, h = frame().size.height;
    const bool isDefault = m_keyEquivalent == "\r";
    cairo_save(cr);
    cairo_new_sub_path(cr);
    // The half-unit inset centres the one-unit border on a pixel row, which keeps it sharp. Cairo
    // joins the four corner arcs with straight edges.
    cairo_arc(cr, w - kRadius - 0.5, kRadius + 0.5, kRadius, -M_PI / 2, 0);
    cairo_arc(cr, w - kRadius - 0.5, h - kRadius - 0.5, kRadius, 0, M_PI / 2);
    cairo_arc(cr, kRadius + 0.5, h - kRadius - 0.5, kRadius, M_PI / 2, M_PI);
    cairo_arc(cr, kRadius + 0.5, kRadius + 0.5, kRadius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    if (isDefault)
        cairo_set_source_rgb(cr, 0x1f / 255.0, 0x6f / 255.0, 0xe5 / 255.0);
    else
        cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0xb4 / 255.0, 0xb4 / 255.0, 0xb4 / 255.0);
    if (!isDefault) cairo_stroke(cr);
    // A default button skips the stroke, so the path that cairo_fill_preserve kept is still there
    // and must be dropped before the text is drawn.
    cairo_new_path(cr);
    if (isDefault)
        cairo_set_source_rgb(cr, 1, 1, 1);
    else
        cairo_set_source_rgb(cr, 0x22 / 255.0, 0x22 / 255.0, 0x22 / 255.0);
    const double width = appkit::TextWidth(m_title, kFontSize, false);
    appkit::DrawText(cr, m_title, kFontSize, false, (w - width) / 2, (h - kFontSize) / 2);
    cairo_restore(cr);
}

void NSButton::mouseDown(NSEvent*) {
    if (!m_action.empty()) NSApplication::sharedApplication()->sendAction(m_action, m_target, this);
}
