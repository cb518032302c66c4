#pragma once

// Utility functions of the helper.

#include <string>

#include "cef/cef_string.h"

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

// Asks the desktop to open `url` in the web browser, without waiting. A text
// that is not a valid URL is percent-escaped first. The opener is found by
// name on PATH and gets the URL as its one argument.
void OpenUrlInSafari(const std::string& url);
