#pragma once

// The Core Foundation object types of this layer: each derives from
// CFRuntimeObject (one reference count shared with CFRetain/CFRelease) and
// reports its type identity.

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "CoreFoundation/CFRuntime.h"
#include "CoreFoundation/CoreFoundation.h"

// Type identities: 1 to 15 here; the Core Graphics layer takes 20 and up.
enum CFTypeIdentity : CFTypeID {
    kCFIdentityString = 1,
    kCFIdentityData,
    kCFIdentityArray,
    kCFIdentityDictionary,
    kCFIdentityNumber,
    kCFIdentityBoolean,
    kCFIdentityURL,
    kCFIdentityBundle,
};

template <CFTypeID ID>
struct CFTypedObject : CFRuntimeObject {
    CFTypeID typeID() const override { return ID; }
};

// An object that lives for the whole process: its count never reaches zero.
inline void cfMakeImmortal(CFRuntimeObject* object) { object->m_retainCount.store(1L << 40); }

template <typename T, CFTypeID ID>
T* cfCast(CFTypeRef ref) {
    auto* object = static_cast<const CFRuntimeObject*>(ref);
    if (object == nullptr || object->typeID() != ID) return nullptr;
    return const_cast<T*>(static_cast<const T*>(object));
}

struct __CFString : CFTypedObject<kCFIdentityString> {
    explicit __CFString(std::string t) : text(std::move(t)) {}
    std::string text;  // UTF-8
};

struct __CFData : CFTypedObject<kCFIdentityData> {
    std::vector<UInt8> bytes;
};

struct __CFArray : CFTypedObject<kCFIdentityArray> {
    ~__CFArray() override;
    std::vector<CFTypeRef> values;  // each retained
};

struct __CFDictionary : CFTypedObject<kCFIdentityDictionary> {
    ~__CFDictionary() override;
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;  // both retained, in insertion order
};

struct __CFNumber : CFTypedObject<kCFIdentityNumber> {
    bool isFloat = false;
    long long integer = 0;
    double real = 0;
};

struct __CFBoolean : CFTypedObject<kCFIdentityBoolean> {
    explicit __CFBoolean(bool v) : value(v) { cfMakeImmortal(this); }
    bool value;
};

struct __CFURL : CFTypedObject<kCFIdentityURL> {
    explicit __CFURL(std::string p) : path(std::move(p)) {}
    ~__CFURL() override;
    std::string path;  // absolute POSIX path; a directory URL ends with '/'
    mutable std::atomic<CFStringRef> string{nullptr};
};

// A string object the caller owns.
CFStringRef cfMakeString(const std::string& text);
// An owned dictionary that takes over the references of `entries`.
CFDictionaryRef cfMakeDictionary(std::vector<std::pair<CFTypeRef, CFTypeRef>> entries);
const std::string* cfStringText(CFTypeRef string);
