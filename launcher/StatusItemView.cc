/*
 * Draws a status bar item's view and turns mouse and menu events into actions and redraws. The
 * highlight flag is the state that ties the parts together: the menu's open and close callbacks
 * set it, and drawing picks background and icon from it. Those callbacks arrive only for a menu
 * installed through setMenu, which makes the view its delegate.
 */
#include "launcher/StatusItemView.h"

#include <cmath>

StatusItemView* StatusItemView::initWithStatusItem(NSStatusItem* statusItem) {
    const NSRect frame = NSMakeRect(0, 0, statusItem->length(), NSStatusBar::systemStatusBar()->thickness());
    if (initWithFrame(frame) != nullptr) {
        _statusItem = statusItem;
        _statusItem->setView(this);
    }
    return this;
}

StatusItemView* StatusItemView::initWithFrame(const NSRect& frame) {
    NSControl::initWithFrame(frame);
    return this;
}

// Halves the space left on each axis and rounds to whole points, halves away from zero. A 17 x 16
// icon in 24 x 22 bounds lands at (4, 3), from 3.5 and 3. An icon larger than the bounds gets a
// negative origin.
NSPoint StatusItemView::IconOrigin(const NSSize& bounds, const NSSize& icon) {
    NSPoint origin;
    origin.x = roundf(static_cast<float>((bounds.width - icon.width) * 0.5f));
    origin.y = roundf(static_cast<float>((bounds.height - icon.height) * 0.5f));
    return origin;
}

void StatusItemView::drawRect(const NSRect& rect) {
    // The background goes first because the icon is composited over it. With no icon for the
    // current state, the background alone is drawn.
    if (_statusItem != nullptr) _statusItem->drawStatusBarBackgroundInRect(rect, _isHighlighted);
    NSImage* icon = _isHighlighted ? _alternateImage : _image;
    if (icon == nullptr) return;
    const NSRect viewBounds = bounds();
    icon->drawAtPoint(IconOrigin(viewBounds.size, icon->size()), viewBounds, NSCompositeSourceOver, 1.0);
}

void StatusItemView::setMenu(NSMenu* menu) {
    if (menu != nullptr) menu->setDelegate(this);
    NSControl::setMenu(menu);
}

void StatusItemView::mouseDown(NSEvent*) {
    NSApplication::sharedApplication()->sendAction(_leftAction, _target, this);
}

void StatusItemView::rightMouseDown(NSEvent*) {
    NSApplication::sharedApplication()->sendAction(_rightAction, _target, this);
    // The menu is read after the right action has been sent, so a menu that the action's handler
    // installs is the one that opens.
    if (_statusItem != nullptr) _statusItem->popUpStatusItemMenu(menu());
}

void StatusItemView::menuWillOpen(NSMenu*) {
    setHighlighted(true);
    setNeedsDisplay(true);
}

void StatusItemView::menuDidClose(NSMenu*) {
    setHighlighted(false);
    setNeedsDisplay(true);
}

void StatusItemView::setHighlighted(bool highlighted) {
    if (highlighted == _isHighlighted) return;
    _isHighlighted = highlighted;
    setNeedsDisplay(true);
}

void StatusItemView::setImage(NSImage* image) {
    _image = image;
    setNeedsDisplay(true);
}

void StatusItemView::setAlternateImage(NSImage* image) {
    _alternateImage = image;
    // The alternate icon is on screen only while highlighted; otherwise the next highlight change
    // redraws with it.
    if (_isHighlighted) setNeedsDisplay(true);
}

std::string StatusItemView::describeState() const {
    NSImage* icon = _isHighlighted ? _alternateImage : _image;
    return std::string("highlighted=") + (_isHighlighted ? "1" : "0") +
           " image=" + (icon ? icon->name() : "none");
}
