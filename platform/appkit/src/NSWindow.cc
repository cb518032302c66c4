/*
 * Ties a window's content view to an X window that is made only when the window is first ordered
 * front. Until then m_screenWindow is 0, and destroying, hiding and painting skip the display.
 * Clicks are hit-tested down from the content view, and present() copies that view's surface to
 * the screen only while the window is visible.
 */
#include "AppKit/NSWindow.h"

#include "AppKit/NSApplication.h"
#include "XDisplay.h"

NSWindow::NSWindow(const NSRect& contentRect, const std::string& title)
    : m_frame(contentRect), m_title(title) {
    setContentView(new NSView(NSMakeRect(0, 0, contentRect.size.width, contentRect.size.height)));
}

NSWindow::~NSWindow() {
    if (m_screenWindow != 0) appkit::XDisplay::shared()->destroyWindow(m_screenWindow);
    delete m_contentView;
}

void NSWindow::setContentView(NSView* view) {
    // Setting the same view again must stop here, or the delete below would destroy the view being
    // installed.
    if (view == m_contentView) return;
    delete m_contentView;
    m_contentView = view;
    if (view == nullptr) return;
    view->removeFromSuperview();
    view->m_window = this;
    view->setFrame(NSMakeRect(0, 0, m_frame.size.width, m_frame.size.height));
}

void NSWindow::makeKeyAndOrderFront(NSObject*) {
    m_visible = true;
    if (m_screenWindow == 0) {
        // Without a display m_screenWindow stays 0, so the next call tries again.
        if (appkit::XDisplay* display = appkit::XDisplay::shared())
            m_screenWindow = display->createWindow(this, m_frame, m_centred, m_title);
    }
    if (m_contentView != nullptr) m_contentView->display();
    if (m_screenWindow != 0) appkit::XDisplay::shared()->show(m_screenWindow);
}

void NSWindow::orderOut(NSObject*) {
    m_visible = false;
    if (m_screenWindow != 0) appkit::XDisplay::shared()->hide(m_screenWindow);
}

void NSWindow::sendEvent(NSEvent* event) {
    if (m_contentView == nullptr || event->type() != NSEventTypeLeftMouseDown) return;
    if (NSView* view = m_contentView->hitTest(event->locationInWindow())) view->mouseDown(event);
}

void NSWindow::present() {
    if (m_screenWindow != 0 && m_visible && m_contentView != nullptr && m_contentView->surface() != nullptr)
        appkit::XDisplay::shared()->paint(m_screenWindow, m_contentView->surface());
}
