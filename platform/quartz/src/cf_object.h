#pragma once

// The one base of every Core Foundation and Core Graphics object of this
// layer: an atomic reference count starting at 1 and a type id, so that
// CFRetain/CFRelease and the typed retain/release calls share one count.

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "quartz/CoreFoundation.h"

enum QuartzTypeID : CFTypeID {
    kQuartzString = 1,
    kQuartzData,
    kQuartzArray,
    kQuartzDictionary,
    kQuartzNumber,
    kQuartzBoolean,
    kQuartzURL,
    kQuartzBundle,
    kQuartzColorSpace,
    kQuartzDataProvider,
    kQuartzImage,
    kQuartzContext,
    kQuartzImageSource,
    kQuartzImageDestination,
};

struct QuartzObject {
    explicit QuartzObject(CFTypeID id) : typeID(id) {}
    virtual ~QuartzObject() = default;
    QuartzObject(const QuartzObject&) = delete;
    QuartzObject& operator=(const QuartzObject&) = delete;

    std::atomic<long> refs{1};
    const CFTypeID typeID;
    bool immortal = false;
};

void quartzRetain(const QuartzObject* object);
void quartzRelease(const QuartzObject* object);

template <typename T>
T* quartzCast(CFTypeRef ref, CFTypeID id) {
    auto* object = static_cast<const QuartzObject*>(ref);
    if (object == nullptr || object->typeID != id) return nullptr;
    return const_cast<T*>(static_cast<const T*>(object));
}

struct __CFString : QuartzObject {
    explicit __CFString(std::string t) : QuartzObject(kQuartzString), text(std::move(t)) {}
    std::string text;  // UTF-8
};

struct __CFData : QuartzObject {
    __CFData() : QuartzObject(kQuartzData) {}
    std::vector<UInt8> bytes;
};

struct __CFArray : QuartzObject {
    __CFArray() : QuartzObject(kQuartzArray) {}
    ~__CFArray() override;
    std::vector<CFTypeRef> values;  // each retained
};

struct __CFDictionary : QuartzObject {
    __CFDictionary() : QuartzObject(kQuartzDictionary) {}
    ~__CFDictionary() override;
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;  // both retained, in insertion order
};

struct __CFNumber : QuartzObject {
    __CFNumber() : QuartzObject(kQuartzNumber) {}
    bool isFloat = false;
    long long integer = 0;
    double real = 0;
};

struct __CFBoolean : QuartzObject {
    explicit __CFBoolean(bool v) : QuartzObject(kQuartzBoolean), value(v) { immortal = true; }
    bool value;
};

struct __CFURL : QuartzObject {
    explicit __CFURL(std::string p) : QuartzObject(kQuartzURL), path(std::move(p)) {}
    std::string path;  // absolute POSIX path; a directory URL ends with '/'
    mutable std::atomic<CFStringRef> string{nullptr};
    ~__CFURL() override;
};

// Makes a string object the caller owns.
CFStringRef quartzMakeString(const std::string& text);
// Makes an owned dictionary from owned keys and values (the references are taken over).
CFDictionaryRef quartzMakeDictionary(std::vector<std::pair<CFTypeRef, CFTypeRef>> entries);
const std::string* quartzStringText(CFTypeRef string);
