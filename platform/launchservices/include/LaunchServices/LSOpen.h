#pragma once

// Opening a URL with the handler the desktop session has for it, as Launch
// Services does on a Mac: "xdg-open", found on PATH, runs with the URL as its
// one argument (never through a shell). Nobody waits for the handler, which
// may run long: a thread of its own reaps it.

#include <string>

// True when the opener was started.
bool LSOpenURL(const std::string& url);
