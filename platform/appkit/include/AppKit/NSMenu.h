#pragma once

// Menus and their items. Choosing an item sends its action to its target, or
// along the responder chain when the target is nil.

#include <string>
#include <vector>

#include "AppKit/NSObject.h"

class NSMenu;

class NSMenuDelegate {
public:
    virtual void menuWillOpen(NSMenu* menu) = 0;
    virtual void menuDidClose(NSMenu* menu) = 0;

protected:
    ~NSMenuDelegate() = default;
};

class NSMenuItem : public NSObject {
public:
    NSMenuItem(const std::string& title, const SEL& action) : m_title(title), m_action(action) {}
    const std::string& title() const { return m_title; }
    const SEL& action() const { return m_action; }
    void setAction(const SEL& action) { m_action = action; }
    NSObject* target() const { return m_target; }
    void setTarget(NSObject* target) { m_target = target; }
    NSMenu* submenu() const { return m_submenu; }
    void setSubmenu(NSMenu* menu) { m_submenu = menu; }  // not owned

private:
    std::string m_title;
    SEL m_action;
    NSObject* m_target = nullptr;
    NSMenu* m_submenu = nullptr;
};

class NSMenu : public NSObject {
public:
    explicit NSMenu(const std::string& title = std::string()) : m_title(title) {}
    ~NSMenu() override;

    const std::string& title() const { return m_title; }
    // Takes ownership of `item`.
    void addItem(NSMenuItem* item) { m_items.push_back(item); }
    int numberOfItems() const { return static_cast<int>(m_items.size()); }
    NSMenuItem* itemAtIndex(int index) const;
    const std::vector<NSMenuItem*>& itemArray() const { return m_items; }
    void setSubmenu(NSMenu* menu, NSMenuItem* item) { item->setSubmenu(menu); }

    NSMenuDelegate* delegate() const { return m_delegate; }
    void setDelegate(NSMenuDelegate* delegate) { m_delegate = delegate; }

    // Sends the item's action as choosing it would; false without such an item.
    bool performActionForItemAtIndex(int index);
    // The first item here or in a submenu whose action or title (case
    // ignored) is `name`.
    NSMenuItem* findItem(const std::string& name) const;

private:
    std::string m_title;
    std::vector<NSMenuItem*> m_items;
    NSMenuDelegate* m_delegate = nullptr;
};
