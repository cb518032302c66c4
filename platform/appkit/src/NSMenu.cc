/*
 * Holds a menu's items, which it owns and deletes, and sends a chosen item's action through the
 * shared application with the item as sender.
 */
#include "AppKit/NSMenu.h"

#include <strings.h>

#include "AppKit/NSApplication.h"

NSMenu::~NSMenu() {
    for (NSMenuItem* item : m_items) delete item;
}

NSMenuItem* NSMenu::itemAtIndex(int index) const {
    if (index < 0 || index >= numberOfItems()) return nullptr;
    return m_items[static_cast<size_t>(index)];
}

bool NSMenu::performActionForItemAtIndex(int index) {
    NSMenuItem* item = itemAtIndex(index);
    if (item == nullptr || item->action().empty()) return false;
    return NSApplication::sharedApplication()->sendAction(item->action(), item->target(), item);
}

NSMenuItem* NSMenu::findItem(const std::string& name) const {
    for (NSMenuItem* item : m_items) {
        // The action must match exactly, the title only without regard to case. An item is tested
        // before its submenu, and the submenu before the next item.
        if (item->action() == name || strcasecmp(item->title().c_str(), name.c_str()) == 0) return item;
        if (item->submenu() != nullptr)
            if (NSMenuItem* found = item->submenu()->findItem(name)) return found;
    }
    return nullptr;
}
