#pragma once

// A push button: a rounded rectangle with its title, drawn with Cairo; a
// mouse-down on it sends its action to its target (or along the responder
// chain when the target is nil). The key equivalent "\r" marks the default
// button, drawn in the accent colour.

#include <string>

#include "AppKit/NSView.h"

class NSButton : public NSControl {
public:
    NSButton(const NSRect& frame, const std::string& title) : NSControl(frame), m_title(title) {}

    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title);
    const SEL& action() const { return m_action; }
    void setAction(const SEL& action) { m_action = action; }
    NSObject* target() const { return m_target; }
    void setTarget(NSObject* target) { m_target = target; }
    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }
    const std::string& keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(const std::string& key);

    // The width that holds the title with its margins, at least `minimum`.
    CGFloat fittingWidth(CGFloat minimum) const;

    void drawRect(const NSRect& rect) override;
    void mouseDown(NSEvent* event) override;

private:
    std::string m_title;
    SEL m_action;
    NSObject* m_target = nullptr;
    long m_tag = 0;
    std::string m_keyEquivalent;
};
