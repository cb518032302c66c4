#pragma once

// Utility functions of the helper.

#include <string>

#include "AppKit/NSApplication.h"
#include "cef/cef_rect.h"
#include "cef/cef_string.h"

class NSView;

// An engine string as UTF-8; empty for an empty string.
std::string CefStringToUtf8(const CefString& text);

// The whole resource `name`.js of the main bundle (the helper's own
// bundle), decoded as UTF-8; empty when it is missing or unreadable.
CefString LoadBundleScript(const std::string& name);

// Writes `text` to standard output as one line, or as it is when
// `lineEnd` is false.
void PrintLine(const std::string& text, bool lineEnd = true);

// The text without its first seven characters when it begins with "file://".
std::string StripFileScheme(const std::string& text);

// The user's first preferred language ("en-US"), from the locale settings.
std::string PreferredLanguage();

// Asks the workspace to open `url` in the web browser, without waiting. A text
// that is not a valid URL is percent-escaped first.
void OpenUrlInSafari(const std::string& url);

// (0, 0, width, height) of the view's frame size; all zero for no view.
CefRect ViewBoundsRect(NSView* view);

// The view's superview; null for none or no view.
NSView* ViewSuperview(NSView* view);

// The view's first subview; null when it has none, or for no view.
NSView* ViewFirstSubview(NSView* view);

// Runs a modal alert of the warning style with `message`, `informative` and
// the buttons "Yes" (the default) and "No", on the main thread; the response
// of the button pressed (NSAlertFirstButtonReturn for "Yes").
NSModalResponse ShowYesNoAlert(const std::string& message, const std::string& informative);
