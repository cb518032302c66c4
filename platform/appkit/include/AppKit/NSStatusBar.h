#pragma once

// The system status bar: items on the menu bar's right side, each with a
// custom view and a menu that pops up from it. The bar itself is a recorder:
// its items, their views' pictures and the open menu can be read back.

#include <vector>

#include "AppKit/NSGeometry.h"
#include "AppKit/NSMenu.h"
#include "AppKit/NSObject.h"
#include "AppKit/NSView.h"

class NSStatusItem : public NSObject {
public:
    explicit NSStatusItem(CGFloat length) : m_length(length) {}
    CGFloat length() const { return m_length; }
    bool highlightMode() const { return m_highlightMode; }
    void setHighlightMode(bool flag) { m_highlightMode = flag; }
    NSView* view() const { return m_view; }
    void setView(NSView* view) { m_view = view; }  // not owned

    // Opens `menu` below the item: its delegate hears menuWillOpen. The menu
    // stays open until an item is chosen or closeMenu.
    void popUpStatusItemMenu(NSMenu* menu);
    NSMenu* openMenu() const { return m_openMenu; }
    // Closes the open menu (menuDidClose), then sends the action of item
    // `chosen` of it (-1: none).
    void closeMenu(int chosen = -1);

    // The bar's background, or its selection colour, in `rect` of the current context.
    void drawStatusBarBackgroundInRect(const NSRect& rect, bool highlight);

private:
    CGFloat m_length;
    bool m_highlightMode = false;
    NSView* m_view = nullptr;
    NSMenu* m_openMenu = nullptr;
};

class NSStatusBar {
public:
    static NSStatusBar* systemStatusBar();
    CGFloat thickness() const { return 22; }
    // The bar owns its items.
    NSStatusItem* statusItemWithLength(CGFloat length);
    const std::vector<NSStatusItem*>& items() const { return m_items; }

private:
    std::vector<NSStatusItem*> m_items;
};
