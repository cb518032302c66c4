#pragma once

// A modal alert: an icon for its style, a message, an informative text and
// its buttons, in a window of its own (NSWindow.h: a real window when there
// is a display). runModal shows it and returns when a button is pressed, by
// a click or by the control socket's "alert-press" (AppControl.h).
//
//   NSAlert alert;
//   alert.addButtonWithTitle("Yes");
//   alert.addButtonWithTitle("No");
//   alert.setMessageText("Leave the meeting?");
//   alert.setAlertStyle(NSAlertStyleWarning);
//   if (alert.runModal() == NSAlertFirstButtonReturn) ...

#include <string>
#include <vector>

#include "AppKit/NSApplication.h"
#include "AppKit/NSButton.h"
#include "AppKit/NSObject.h"
#include "AppKit/NSWindow.h"

enum NSAlertStyle {
    NSAlertStyleWarning = 0,
    NSAlertStyleInformational = 1,
    NSAlertStyleCritical = 2,
};
constexpr NSAlertStyle NSWarningAlertStyle = NSAlertStyleWarning;
constexpr NSAlertStyle NSInformationalAlertStyle = NSAlertStyleInformational;
constexpr NSAlertStyle NSCriticalAlertStyle = NSAlertStyleCritical;

// The response of the first button added, the second, the third; later
// buttons go on from there.
constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;

class NSAlert : public NSObject {
public:
    NSAlert();
    ~NSAlert() override;

    const std::string& messageText() const { return m_messageText; }
    void setMessageText(const std::string& text) { m_messageText = text; }
    const std::string& informativeText() const { return m_informativeText; }
    void setInformativeText(const std::string& text) { m_informativeText = text; }
    NSAlertStyle alertStyle() const { return m_style; }
    void setAlertStyle(NSAlertStyle style) { m_style = style; }

    // A button, right to left from the first, which is the default; the
    // alert keeps it.
    NSButton* addButtonWithTitle(const std::string& title);
    const std::vector<NSButton*>& buttons() const { return m_buttons; }

    // The alert's window, made and laid out at the first call for the texts
    // and buttons as they are then (a button added later is not shown).
    NSWindow* window();
    // Shows the window in a modal run; the pressed button's response (with
    // no button added, the alert has an "OK" button).
    NSModalResponse runModal();

private:
    std::string m_messageText;
    std::string m_informativeText;
    NSAlertStyle m_style = NSAlertStyleWarning;
    std::vector<NSButton*> m_buttons;  // owned until the window's content view takes them
    NSWindow* m_window = nullptr;
};
