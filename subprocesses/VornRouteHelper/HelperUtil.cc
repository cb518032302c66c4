/*
 * Stateless functions between the helper and its surroundings: engine strings, standard output,
 * the bundle on disk, the environment and AppKit. Absent input gives an empty or default result
 * instead of an error, so callers that must tell the two apart have to check first.
 */
#include "HelperUtil.h"

#include <CoreFoundation/CoreFoundation.h>
#include <limits.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "AppKit/NSAlert.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWorkspace.h"

std::string CefStringToUtf8(const CefString& text) { return text.empty() ? std::string() : text.ToString(); }

CefString LoadBundleScript(const std::string& name) {
    // The main bundle is this helper's own bundle.
    std::string path;
    // A CF "Copy" function hands over ownership, hence the CFRelease. If either call fails, path
    // stays empty, the stream does not open and the result is an empty string.
    if (CFURLRef url = CFBundleCopyBundleURL(CFBundleGetMainBundle())) {
        char bundle[PATH_MAX];
        if (CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(bundle), sizeof bundle))
            path = std::string(bundle) + "/Contents/Resources/" + name + ".js";
        CFRelease(url);
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return CefString(text.str());
}

void PrintLine(const std::string& text, bool lineEnd) {
    // Written by length, so a null byte inside the text does not cut it short.
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (lineEnd) std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string StripFileScheme(const std::string& text) {
    if (text.size() > 6 && text.compare(0, 7, "file://") == 0) return text.substr(7);
    return text;
}

// The first variable with a usable value wins. Each is cut at the first colon, dot or at sign:
// "de_DE:en" gives "de-DE", "en_US.UTF-8" gives "en-US", and "C.UTF-8" becomes "C" and is passed
// over.
std::string PreferredLanguage() {
    const char* vars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* v : vars) {
        const char* value = std::getenv(v);
        if (!value || !*value) continue;
        std::string lang(value);
        lang = lang.substr(0, lang.find_first_of(":.@"));
        if (lang.empty() || lang == "C" || lang == "POSIX") continue;
        for (char& c : lang)
            if (c == '_') c = '-';
        return lang;
    }
    return "en";
}

void OpenUrlInSafari(const std::string& url) {
    // One space, control or non-ASCII byte, quote or angle bracket, or a missing "://", sends the
    // whole text through the escaping below. The percent sign is kept there, so an existing %41 is
    // not escaped twice.
    bool valid = url.find("://") != std::string::npos;
    for (unsigned char c : url) valid = valid && c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>';
    std::string target = url;
    if (!valid) {
        static const char kHex[] = "0123456789ABCDEF";
        target.clear();
        for (unsigned char c : url) {
            if (std::isalnum(c) ||
                std::string(":/?#[]@!$&'()*+,;=-._~%").find(static_cast<char>(c)) != std::string::npos) {
                target += static_cast<char>(c);
            } else {
                target += '%';
                // The byte must be unsigned for these indexes: 0xC3 gives 12 and 3, hence "%C3".
                target += kHex[c >> 4];
                target += kHex[c & 15];
            }
        }
    }
    // NSWorkspaceLaunchDefault is the asynchronous launch (0x10000).
    NSWorkspace::sharedWorkspace()->openURLs({target}, "com.apple.Safari", NSWorkspaceLaunchDefault, nullptr,
                                             nullptr);
}

CefRect ViewBoundsRect(NSView* view) {
    if (view == nullptr) return CefRect();
    const NSSize& size = view->frame().size;
    // The casts drop the fraction, so a width of 300.75 becomes 300.
    return CefRect(0, 0, static_cast<int>(size.width), static_cast<int>(size.height));
}

NSView* ViewSuperview(NSView* view) { return view != nullptr ? view->superview() : nullptr; }

NSView* ViewFirstSubview(NSView* view) {
    if (view == nullptr || view->subviews().empty()) return nullptr;
    return view->subviews().front();
}

NSModalResponse ShowYesNoAlert(const std::string& message, const std::string& informative) {
    NSAlert alert;
    // The order of adding fixes the responses: the first button added answers
    // NSAlertFirstButtonReturn, the next NSAlertSecondButtonReturn.
    alert.addButtonWithTitle("Yes");
    alert.addButtonWithTitle("No");
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    alert.setAlertStyle(NSWarningAlertStyle);
    return alert.runModal();
}
