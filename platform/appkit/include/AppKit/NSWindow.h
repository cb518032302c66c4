#pragma once

// Windows of the Cocoa layer: a content view drawn with Cairo (its picture
// can be read back as any view's), shown on the X display named by DISPLAY
// when there is one, as a real window whose clicks reach its views. Without
// a display a window exists off screen only; a click can still be sent to it
// as an event (the control socket does, see AppControl.h).
//
// Windows are used on the main thread; the X connection is served by the
// main run loop in every mode, so that a window works during a modal run.

#include <string>

#include "AppKit/NSGeometry.h"
#include "AppKit/NSView.h"

class NSEvent;

class NSWindow : public NSResponder {
public:
    // A window whose content has the size of `contentRect` (its origin is
    // where the window goes on the screen, from the bottom left).
    NSWindow(const NSRect& contentRect, const std::string& title);
    // Closes the window on the screen and deletes its content view.
    ~NSWindow() override;

    const std::string& title() const { return m_title; }
    // The content's rectangle on the screen.
    const NSRect& frame() const { return m_frame; }

    NSView* contentView() const { return m_contentView; }
    // Takes `view` (the former one is deleted); it fills the content.
    void setContentView(NSView* view);

    // Puts the window in the middle of the screen when it is shown.
    void center() { m_centred = true; }
    // Draws the content and shows the window in front of the others.
    void makeKeyAndOrderFront(NSObject* sender);
    // Hides the window.
    void orderOut(NSObject* sender);
    bool isVisible() const { return m_visible; }

    // A mouse-down of the window (NSEvent::mouseEvent with a window): the
    // view under its location gets it.
    void sendEvent(NSEvent* event);

    // The X window that shows this one; 0 without a display.
    unsigned long screenWindow() const { return m_screenWindow; }

private:
    friend class NSView;
    // Puts the content view's picture on the screen.
    void present();

    NSRect m_frame;
    std::string m_title;
    NSView* m_contentView = nullptr;
    bool m_visible = false;
    bool m_centred = false;
    unsigned long m_screenWindow = 0;
};
