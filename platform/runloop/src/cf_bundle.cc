// File URLs and bundles over the file system; Info.plist read as an XML
// property list with TinyXML.

#include <dirent.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cf_types_internal.h"

namespace {

// The size test comes first because the unsigned subtraction would wrap for a tail longer than
// `s`.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Stops at one character, so the root stays "/" and "//" becomes "/".
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

struct __CFBundle : CFTypedObject<kCFIdentityBundle> {
    explicit __CFBundle(std::string p) : path(std::move(p)) {}
    ~__CFBundle() override {
        if (info != nullptr) CFRelease(info);
    }
    std::string path;  // the bundle folder, no trailing slash
    // Guards the one reading of Info.plist, which waits until CFBundleGetInfoDictionary first asks
    // for it.
    std::once_flag infoOnce;
    CFDictionaryRef info = nullptr;
};

// --- URLs ---

CFTypeID CFURLGetTypeID(void) { return kCFIdentityURL; }

// The URL functions here that make a URL end in this check. It stores one spelling: a directory
// ends in exactly one slash, anything else in none, the root excepted. "/a/b//" becomes "/a/b/" as
// a directory and "/a/b" otherwise. The file system is not consulted, so the path need not exist.
static CFURLRef makeURL(std::string path, bool isDirectory) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return nullptr;
    path = withoutTrailingSlash(path);
    if (isDirectory && path != "/") path += '/';
    return new __CFURL(path);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex length,
                                                 Boolean isDirectory) {
    if (buffer == nullptr || length <= 0) return nullptr;
    // Copies exactly `length` bytes, so the buffer needs no terminator and a zero byte inside it
    // reaches makeURL, which refuses it.
    return makeURL(std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length)),
                   isDirectory);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef path, CFURLPathStyle style,
                                       Boolean isDirectory) {
    const std::string* text = cfStringText(path);
    if (text == nullptr || style != kCFURLPOSIXPathStyle) return nullptr;
    return makeURL(*text, isDirectory);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef component,
                                               Boolean isDirectory) {
    auto* u = cfCast<__CFURL, kCFIdentityURL>(url);
    const std::string* c = cfStringText(component);
    if (u == nullptr || c == nullptr) return nullptr;
    // Trimming and then adding one slash gives the same join whether or not `url` was made as a
    // directory: "/a/b/" and "/a/b" with "c" both give "/a/b/c".
    std::string path = withoutTrailingSlash(u->path);
    if (path != "/") path += '/';
    path += *c;
    return makeURL(path, isDirectory);
}

// Builds the text on first use and keeps it in the URL. The caller gets no reference of its own
// and must not release the result.
CFStringRef CFURLGetString(CFURLRef url) {
    auto* u = cfCast<__CFURL, kCFIdentityURL>(url);
    if (u == nullptr) return nullptr;
    if (CFStringRef s = u->string.load()) return s;
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "file://";
    for (unsigned char ch : u->path) {
        // strchr would also match a zero byte, as the terminator of the list, but makeURL lets
        // none into a path.
        if (std::isalnum(ch) || std::strchr("/-._~!$&'()*+,;=:@", ch) != nullptr) {
            text += static_cast<char>(ch);
        } else {
            text += '%';
            // The high four bits give the first digit and the low four the second: a space, 0x20,
            // becomes "%20". A multi-byte UTF-8 character is encoded byte by byte.
            text += kHex[ch >> 4];
            text += kHex[ch & 15];
        }
    }
    CFStringRef made = cfMakeString(text);
    CFStringRef expected = nullptr;
    // Several threads may build the text at once, but only the first stores it. A loser releases
    // its copy and returns the winner's, which the failed exchange put in `expected`, so callers
    // share one string.
    if (!u->string.compare_exchange_strong(expected, made)) {
        CFRelease(made);
        return expected;
    }
    return made;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle style) {
    auto* u = cfCast<__CFURL, kCFIdentityURL>(url);
    if (u == nullptr || style != kCFURLPOSIXPathStyle) return nullptr;
    return cfMakeString(withoutTrailingSlash(u->path));
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
    auto* u = cfCast<__CFURL, kCFIdentityURL>(url);
    if (u == nullptr || buffer == nullptr) return false;
    std::string path = withoutTrailingSlash(u->path);
    // Counts the terminator: "/a/b" needs 5 bytes. When the path does not fit, the buffer is left
    // untouched.
    if (static_cast<CFIndex>(path.size()) + 1 > maxBufLen) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

// --- Property lists ---

namespace {

CFTypeRef plistValue(const TiXmlElement* e, int depth);

// Walks the children as key and value pairs. A key with no element after it ends the walk, and a
// pair whose value plistValue gives as null is left out.
CFTypeRef plistDictionary(const TiXmlElement* e, int depth) {
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
    for (const TiXmlElement* k = e->FirstChildElement(); k != nullptr; k = k->NextSiblingElement()) {
        if (std::strcmp(k->Value(), "key") != 0) continue;
        const TiXmlElement* v = k->NextSiblingElement();
        if (v == nullptr) break;
        CFTypeRef value = plistValue(v, depth + 1);
        if (value != nullptr) {
            entries.emplace_back(cfMakeString(k->GetText() ? k->GetText() : ""), value);
        }
        // Steps onto the value so that the loop's own advance moves to the element after the pair.
        k = v;
    }
    return cfMakeDictionary(std::move(entries));
}

// Turns one element into an object by its tag, calling itself for the contents of arrays and,
// through plistDictionary, of dictionaries. Null means an unknown tag or nesting that is too deep;
// the container then skips that element and keeps the rest.
CFTypeRef plistValue(const TiXmlElement* e, int depth) {
    // The top dictionary is read at depth 0 and its values at 1, so values down to depth 32 are
    // read and those at 33 are dropped.
    if (depth > 32) return nullptr;  // refuse pathological nesting
    const std::string tag = e->Value();
    const char* text = e->GetText() ? e->GetText() : "";
    if (tag == "dict") return plistDictionary(e, depth);
    if (tag == "string") return cfMakeString(text);
    if (tag == "array") {
        auto* array = new __CFArray();
        // Elements go in without a CFRetain: the array takes over the reference a new object
        // starts with.
        for (const TiXmlElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
            if (CFTypeRef v = plistValue(c, depth + 1)) array->values.push_back(v);
        return array;
    }
    if (tag == "integer") {
        // Reads decimal digits only; text without a leading number gives 0, and a number out of
        // range is clamped to the nearest limit.
        long long v = std::strtoll(text, nullptr, 10);
        int64_t value = v;
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value);
    }
    if (tag == "real") {
        double v = std::strtod(text, nullptr);
        return CFNumberCreate(nullptr, kCFNumberDoubleType, &v);
    }
    if (tag == "true") return kCFBooleanTrue;
    if (tag == "false") return kCFBooleanFalse;
    return nullptr;
}

// Expects a "plist" root with a "dict" child. A file that does not load or has another shape gives
// null, while an empty dict gives an empty dictionary. The caller owns the result.
CFDictionaryRef readInfoPlist(const std::string& bundlePath) {
    TiXmlDocument doc;
    std::string file = withoutTrailingSlash(bundlePath) + "/Contents/Info.plist";
    if (!doc.LoadFile(file.c_str())) return nullptr;
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "plist") != 0) return nullptr;
    const TiXmlElement* dict = root->FirstChildElement("dict");
    if (dict == nullptr) return nullptr;
    return static_cast<CFDictionaryRef>(plistDictionary(dict, 0));
}

}  // namespace

// --- Bundles ---

CFTypeID CFBundleGetTypeID(void) { return kCFIdentityBundle; }

CFBundleRef CFBundleGetMainBundle(void) {
    // The static's initializer runs once, even when threads race here, so a later change of the
    // environment variable has no effect.
    static CFBundleRef mainBundle = [] {
        std::string path;
        // Only an absolute path counts; a relative or empty value falls through to the
        // executable's location.
        if (const char* named = std::getenv("VORN_MAIN_BUNDLE"); named != nullptr && named[0] == '/') {
            path = named;
        } else {
            char exe[PATH_MAX];
            // readlink writes no terminator, so one byte is held back for the one added below.
            ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
            if (n > 0) {
                exe[n] = '\0';
                std::string dir(exe);
                dir = dir.substr(0, dir.rfind('/'));
                // "/opt/X.app/Contents/MacOS" is cut back to "/opt/X.app"; a folder of any other
                // form is taken whole.
                if (endsWith(dir, ".app/Contents/MacOS"))
                    path = dir.substr(0, dir.size() - std::strlen("/Contents/MacOS"));
                else
                    path = dir;
            }
        }
        auto* b = new __CFBundle(withoutTrailingSlash(path.empty() ? "/" : path));
        cfMakeImmortal(b);
        return b;
    }();
    return mainBundle;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    auto* u = cfCast<__CFURL, kCFIdentityURL>(bundleURL);
    if (u == nullptr) return nullptr;
    struct stat st;
    // Requires an existing directory, or a link to one, but does not look for an Info.plist.
    if (stat(u->path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    return new __CFBundle(withoutTrailingSlash(u->path));
}

// A null URL or a folder that cannot be opened still gives an empty array, which the caller owns.
CFArrayRef CFBundleCreateBundlesFromDirectory(CFAllocatorRef, CFURLRef directoryURL, CFStringRef bundleType) {
    auto* u = cfCast<__CFURL, kCFIdentityURL>(directoryURL);
    const std::string* type = cfStringText(bundleType);
    auto* array = new __CFArray();
    if (u == nullptr) return array;
    std::vector<std::string> names;
    if (DIR* dir = opendir(u->path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // A null or empty type lets every name through, leaving only the directory check
            // further down.
            if (type != nullptr && !type->empty() && !endsWith(name, "." + *type)) continue;
            names.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives no fixed order. Names sort by byte value, so "B.app" comes before "a.app".
    std::sort(names.begin(), names.end());
    std::string base = withoutTrailingSlash(u->path);
    for (const std::string& name : names) {
        std::string path = base + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            array->values.push_back(new __CFBundle(path));
    }
    return array;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    auto* b = cfCast<__CFBundle, kCFIdentityBundle>(bundle);
    return b == nullptr ? nullptr : makeURL(b->path, true);
}

// Reads the file afresh on each call and hands the caller its own reference, unlike
// CFBundleGetInfoDictionary.
CFDictionaryRef CFBundleCopyInfoDictionaryForURL(CFURLRef bundleURL) {
    auto* u = cfCast<__CFURL, kCFIdentityURL>(bundleURL);
    return u == nullptr ? nullptr : readInfoPlist(u->path);
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
    auto* b = cfCast<__CFBundle, kCFIdentityBundle>(bundle);
    if (b == nullptr) return nullptr;
    // A failed read is remembered too: `info` stays null for this bundle even if the file appears
    // later. The bundle owns the dictionary and releases it in its destructor.
    std::call_once(b->infoOnce, [b] { b->info = readInfoPlist(b->path); });
    return b->info;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    return CFDictionaryGetValue(CFBundleGetInfoDictionary(bundle), key);
}

CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
    auto* b = cfCast<__CFBundle, kCFIdentityBundle>(bundle);
    const std::string* name =
        cfStringText(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleExecutable")));
    // A name with a slash is refused, so the key gives a single path component and not a path of
    // its own.
    if (b == nullptr || name == nullptr || name->empty() || name->find('/') != std::string::npos)
        return nullptr;
    // For "/opt/X.app" and the name "X" this gives "/opt/X.app/Contents/MacOS/X", without checking
    // that the file exists.
    return makeURL(b->path + "/Contents/MacOS/" + *name, false);
}
