/*
 * Builds an alert as a window holding an icon, wrapped texts and a row of buttons, and runs it
 * modally. Buttons are collected first; window() then measures the texts, creates the window once
 * and lays the buttons out, and runModal hands it to the application. A pressed button sends its
 * action back to the alert, which ends the modal run with the button's tag as the response. The
 * buttons belong to the alert until the window's content view takes them over.
 */
#include "AppKit/NSAlert.h"

#include <algorithm>
#include <cmath>

#include "TextDrawing.h"

namespace {

// The layout, in points: the icon at the top left, the texts to its right,
// the buttons along the bottom from the right.
constexpr double kWidth = 420;
constexpr double kMargin = 20;
constexpr double kIconSize = 48;
// 20 + 48 + 20 = 88, which leaves 420 - 88 - 20 = 312 points for the width of the texts.
constexpr double kTextLeft = kMargin + kIconSize + kMargin;
constexpr double kTextWidth = kWidth - kTextLeft - kMargin;
constexpr double kMessageSize = 13, kMessageLine = 17;
constexpr double kInformativeSize = 11, kInformativeLine = 14;
constexpr double kTextGap = 8;
constexpr double kButtonHeight = 28, kButtonMinWidth = 80, kButtonGap = 12, kButtonsBottom = 16;

const char* styleName(NSAlertStyle style) {
    switch (style) {
        case NSAlertStyleInformational:
            return "informational";
        case NSAlertStyleCritical:
            return "critical";
        case NSAlertStyleWarning:
            break;
    }
    return "warning";
}

// The alert's content: its background, icon and texts; the buttons are its subviews.
class AlertView : public NSView {
public:
    // Copies the style and texts and wraps them once, so the view neither keeps the alert nor
    // follows later changes to it.
    AlertView(const NSRect& frame, const NSAlert& alert)
        : NSView(frame),
          m_style(alert.alertStyle()),
          m_message(appkit::WrapText(alert.messageText(), kMessageSize, true, kTextWidth)),
          m_informative(alert.informativeText().empty()
                            ? std::vector<std::string>()
                            : appkit::WrapText(alert.informativeText(), kInformativeSize, false, kTextWidth)),
          m_messageText(alert.messageText()),
          m_informativeText(alert.informativeText()) {}

    // The height of the texts.
    static double textHeight(const NSAlert& alert) {
        // Static because the window's height is needed before the view exists. It must wrap with
        // the same sizes and width as the constructor, or the texts would not fit. Two message
        // lines and three informative ones give 2 * 17 + 8 + 3 * 14 = 84.
        double height =
            kMessageLine * appkit::WrapText(alert.messageText(), kMessageSize, true, kTextWidth).size();
        if (!alert.informativeText().empty())
            height +=
                kTextGap +
                kInformativeLine *
                    appkit::WrapText(alert.informativeText(), kInformativeSize, false, kTextWidth).size();
        return height;
    }

    // Draws straight in the surface's coordinates, counted from the top, whereas the buttons'
    // frames count from the bottom.
    void drawRect(const NSRect&) override {
        NSGraphicsContext* context = NSGraphicsContext::currentContext();
        if (context == nullptr) return;
        cairo_t* cr = context->cairo();
        cairo_save(cr);
        cairo_set_source_rgb(cr, 0xec / 255.0, 0xec / 255.0, 0xec / 255.0);
        cairo_paint(cr);
        drawIcon(cr);
        // Set after the icon, because drawIcon leaves its own colour in the context.
        cairo_set_source_rgb(cr, 0x22 / 255.0, 0x22 / 255.0, 0x22 / 255.0);
        double top = kMargin;
        for (const std::string& line : m_message) {
            appkit::DrawText(cr, line, kMessageSize, true, kTextLeft, top);
            top += kMessageLine;
        }
        top += kTextGap;
        for (const std::string& line : m_informative) {
            appkit::DrawText(cr, line, kInformativeSize, false, kTextLeft, top);
            top += kInformativeLine;
        }
        cairo_restore(cr);
    }

    std::string describeState() const override {
        std::string buttons;
        for (NSView* view : subviews())
            if (auto* button = dynamic_cast<NSButton*>(view))
                buttons += (buttons.empty() ? "" : ",") + button->title();
        return std::string("style=") + styleName(m_style) + " buttons=" + buttons +
               " message=" + m_messageText + " informative=" + m_informativeText;
    }

private:
    void drawIcon(cairo_t* cr) const {
        const double x = kMargin, y = kMargin, s = kIconSize;
        if (m_style == NSAlertStyleInformational) {
            cairo_arc(cr, x + s / 2, y + s / 2, s / 2, 0, 2 * M_PI);
            cairo_set_source_rgb(cr, 0x1f / 255.0, 0x6f / 255.0, 0xe5 / 255.0);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            appkit::DrawText(cr, "i", 30, true, x + s / 2 - 4, y + 8);
            return;
        }
        // Warning and critical alerts show the caution triangle.
        cairo_move_to(cr, x + s / 2, y + 2);
        cairo_line_to(cr, x + s - 1, y + s - 3);
        cairo_line_to(cr, x + 1, y + s - 3);
        cairo_close_path(cr);
        if (m_style == NSAlertStyleCritical)
            cairo_set_source_rgb(cr, 0xd9 / 255.0, 0x30 / 255.0, 0x25 / 255.0);
        else
            cairo_set_source_rgb(cr, 0xf5 / 255.0, 0xc4 / 255.0, 0x00 / 255.0);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0x22 / 255.0, 0x22 / 255.0, 0x22 / 255.0);
        appkit::DrawText(cr, "!", 28, true, x + s / 2 - 4, y + 14);
    }

    NSAlertStyle m_style;
    std::vector<std::string> m_message;
    std::vector<std::string> m_informative;
    // The unwrapped texts, kept for describeState.
    std::string m_messageText;
    std::string m_informativeText;
};

}  // namespace

// All buttons share this action; the tag tells them apart.
NSAlert::NSAlert() {
    addAction("alertButtonPressed:", [](NSObject* sender) {
        if (auto* button = dynamic_cast<NSButton*>(sender))
            NSApplication::sharedApplication()->stopModalWithCode(button->tag());
    });
}

// Once the window exists it owns the buttons through its content view, so deleting them here as
// well would free them twice.
NSAlert::~NSAlert() {
    if (m_window != nullptr)
        delete m_window;  // its content view holds the buttons
    else
        for (NSButton* button : m_buttons) delete button;
}

NSButton* NSAlert::addButtonWithTitle(const std::string& title) {
    NSButton* button = new NSButton(NSMakeRect(0, 0, 0, kButtonHeight), title);
    // Tags follow the order of adding: the third button returns NSAlertFirstButtonReturn + 2.
    button->setTag(NSAlertFirstButtonReturn + static_cast<long>(m_buttons.size()));
    button->setTarget(this);
    button->setAction("alertButtonPressed:");
    // The first button is the default one, answering to the Return key.
    if (m_buttons.empty()) button->setKeyEquivalent("\r");
    m_buttons.push_back(button);
    if (m_window != nullptr) m_window->contentView()->addSubview(button);
    return button;
}

// Built on the first call and kept, so the texts and the style have to be set before it.
NSWindow* NSAlert::window() {
    if (m_window != nullptr) return m_window;
    // An alert needs a way to be dismissed. This runs before m_window is set, so the button is
    // laid out below with the others.
    if (m_buttons.empty()) addButtonWithTitle("OK");
    // The icon sets the least height: one message line of 17 points still gives 20 + 48 + 20 + 28
    // + 16 = 132.
    const double height = kMargin + std::max(kIconSize, AlertView::textHeight(*this)) + kMargin +
                          kButtonHeight + kButtonsBottom;
    m_window = new NSWindow(NSMakeRect(0, 0, kWidth, std::ceil(height)), m_messageText);
    m_window->center();
    AlertView* content = new AlertView(NSMakeRect(0, 0, kWidth, std::ceil(height)), *this);
    m_window->setContentView(content);
    // Places the buttons from the right edge leftwards, the first one rightmost. With widths of 80
    // the first starts at 400 - 80 = 320 and the second at 320 - 12 - 80 = 228.
    double right = kWidth - kMargin;
    for (NSButton* button : m_buttons) {
        const double width = button->fittingWidth(kButtonMinWidth);
        right -= width;
        button->setFrame(NSMakeRect(right, kButtonsBottom, width, kButtonHeight));
        right -= kButtonGap;
        content->addSubview(button);
    }
    return m_window;
}

NSModalResponse NSAlert::runModal() {
    return NSApplication::sharedApplication()->runModalForWindow(window());
}
