/*
 * Creates status items and tracks the menu an item has open. popUpStatusItemMenu records the menu
 * and closeMenu clears it, each telling the menu's delegate, after which closeMenu performs the
 * chosen item's action.
 */
#include "AppKit/NSStatusBar.h"

NSStatusBar* NSStatusBar::systemStatusBar() {
    static NSStatusBar* bar = new NSStatusBar;
    return bar;
}

NSStatusItem* NSStatusBar::statusItemWithLength(CGFloat length) {
    NSStatusItem* item = new NSStatusItem(length);
    m_items.push_back(item);
    return item;
}

void NSStatusItem::popUpStatusItemMenu(NSMenu* menu) {
    // A second menu is refused until closeMenu has cleared the first.
    if (menu == nullptr || m_openMenu != nullptr) return;
    m_openMenu = menu;
    if (menu->delegate() != nullptr) menu->delegate()->menuWillOpen(menu);
}

void NSStatusItem::closeMenu(int chosen) {
    NSMenu* menu = m_openMenu;
    if (menu == nullptr) return;
    // Cleared before the delegate and the action run, so either of them can open a menu on this
    // item again.
    m_openMenu = nullptr;
    if (menu->delegate() != nullptr) menu->delegate()->menuDidClose(menu);
    // A negative index means the menu closed without a choice.
    if (chosen >= 0) menu->performActionForItemAtIndex(chosen);
}

void NSStatusItem::drawStatusBarBackgroundInRect(const NSRect& rect, bool highlight) {
    NSGraphicsContext* context = NSGraphicsContext::currentContext();
    if (context == nullptr) return;
    const NSRect r = context->toSurface(rect);
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    if (highlight)
        cairo_set_source_rgb(cr, 0x1f / 255.0, 0x6f / 255.0, 0xe5 / 255.0);  // selection blue
    else
        cairo_set_source_rgb(cr, 0xec / 255.0, 0xec / 255.0, 0xec / 255.0);  // bar grey
    // Replaces what is there instead of blending with it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(cr);
    cairo_restore(cr);
}
