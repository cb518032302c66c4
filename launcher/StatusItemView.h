#pragma once

// The custom view of the launcher's status item: the bar's background and a
// centred icon, the alternate icon while highlighted, a left and a right
// action on mouse-downs, and the item's menu on a right click, highlighted
// while it is open.

#include "AppKit/AppKit.h"

class StatusItemView : public NSControl, public NSMenuDelegate {
public:
    StatusItemView() = default;
    StatusItemView* initWithStatusItem(NSStatusItem* statusItem);
    StatusItemView* initWithFrame(const NSRect& frame) override;

    void drawRect(const NSRect& rect) override;
    bool isOpaque() const override { return true; }
    void setMenu(NSMenu* menu) override;
    void mouseDown(NSEvent* event) override;
    void rightMouseDown(NSEvent* event) override;
    void menuWillOpen(NSMenu* menu) override;
    void menuDidClose(NSMenu* menu) override;
    std::string describeState() const override;

    NSStatusItem* statusItem() const { return _statusItem; }
    NSImage* image() const { return _image; }
    void setImage(NSImage* image);
    NSImage* alternateImage() const { return _alternateImage; }
    void setAlternateImage(NSImage* image);
    bool isHighlighted() const { return _isHighlighted; }
    void setHighlighted(bool highlighted);
    const SEL& leftAction() const { return _leftAction; }
    void setLeftAction(const SEL& action) { _leftAction = action; }
    const SEL& rightAction() const { return _rightAction; }
    void setRightAction(const SEL& action) { _rightAction = action; }

    // Where drawRect: puts an icon of `icon` size in `bounds`.
    static NSPoint IconOrigin(const NSSize& bounds, const NSSize& icon);

private:
    NSImage* _image = nullptr;
    NSImage* _alternateImage = nullptr;
    NSStatusItem* _statusItem = nullptr;
    bool _isHighlighted = false;
    SEL _leftAction;
    SEL _rightAction;
    NSObject* _target = nullptr;
};
