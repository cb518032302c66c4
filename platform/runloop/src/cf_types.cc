#include <cstring>
#include <map>
#include <mutex>

#include "cf_types_internal.h"

CFTypeID CFGetTypeID(CFTypeRef object) {
    auto* o = static_cast<const CFRuntimeObject*>(object);
    return o == nullptr ? 0 : o->typeID();
}

__CFArray::~__CFArray() {
    for (CFTypeRef v : values) CFRelease(v);
}

__CFDictionary::~__CFDictionary() {
    for (auto& e : entries) {
        CFRelease(e.first);
        CFRelease(e.second);
    }
}

__CFURL::~__CFURL() {
    if (CFStringRef s = string.load()) CFRelease(s);
}

// --- Strings ---

CFTypeID CFStringGetTypeID(void) { return kCFIdentityString; }

CFStringRef cfMakeString(const std::string& text) { return new __CFString(text); }

const std::string* cfStringText(CFTypeRef string) {
    auto* s = cfCast<__CFString, kCFIdentityString>(string);
    return s == nullptr ? nullptr : &s->text;
}

CFStringRef __CFStringMakeConstantString(const char* text) {
    static std::mutex mutex;
    static auto* table = new std::map<std::string, __CFString*>();
    std::lock_guard<std::mutex> lock(mutex);
    auto it = table->find(text);
    if (it != table->end()) return it->second;
    auto* s = new __CFString(text);
    cfMakeImmortal(s);
    table->emplace(text, s);
    return s;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding) {
    if (text == nullptr || encoding != kCFStringEncodingUTF8) return nullptr;
    return cfMakeString(text);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex length,
                                    CFStringEncoding encoding, Boolean) {
    if ((bytes == nullptr && length > 0) || length < 0 || encoding != kCFStringEncodingUTF8) return nullptr;
    return cfMakeString(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
}

CFIndex CFStringGetLength(CFStringRef string) {
    const std::string* t = cfStringText(string);
    if (t == nullptr) return 0;
    CFIndex units = 0;
    for (unsigned char c : *t) {
        if ((c & 0xC0) == 0x80) continue;
        units += (c >= 0xF0) ? 2 : 1;  // code points above the BMP take two units
    }
    return units;
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding) { return length * 3; }

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    const std::string* t = cfStringText(string);
    if (t == nullptr || buffer == nullptr || encoding != kCFStringEncodingUTF8) return false;
    if (bufferSize < static_cast<CFIndex>(t->size()) + 1) return false;
    std::memcpy(buffer, t->c_str(), t->size() + 1);
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding) {
    const std::string* t = cfStringText(string);
    if (t == nullptr || encoding != kCFStringEncodingUTF8) return nullptr;
    return t->c_str();
}

CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef, CFStringRef string, CFStringRef separator) {
    const std::string* t = cfStringText(string);
    const std::string* sep = cfStringText(separator);
    if (t == nullptr || sep == nullptr) return nullptr;
    auto* array = new __CFArray();
    if (sep->empty()) {
        array->values.push_back(cfMakeString(*t));
        return array;
    }
    size_t start = 0;
    for (;;) {
        size_t at = t->find(*sep, start);
        array->values.push_back(cfMakeString(t->substr(start, at == std::string::npos ? at : at - start)));
        if (at == std::string::npos) break;
        start = at + sep->size();
    }
    return array;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    if (a == b) return true;
    auto* sa = cfStringText(a);
    auto* sb = cfStringText(b);
    if (sa != nullptr && sb != nullptr) return *sa == *sb;
    return false;
}

// --- Data ---

CFTypeID CFDataGetTypeID(void) { return kCFIdentityData; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    if (length < 0 || (bytes == nullptr && length > 0)) return nullptr;
    auto* data = new __CFData();
    if (length > 0) data->bytes.assign(bytes, bytes + length);
    return data;
}

CFIndex CFDataGetLength(CFDataRef data) {
    auto* d = cfCast<__CFData, kCFIdentityData>(data);
    return d == nullptr ? 0 : static_cast<CFIndex>(d->bytes.size());
}

const UInt8* CFDataGetBytePtr(CFDataRef data) {
    auto* d = cfCast<__CFData, kCFIdentityData>(data);
    return d == nullptr ? nullptr : d->bytes.data();
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
    auto* data = new __CFData();
    if (capacity > 0) data->bytes.reserve(static_cast<size_t>(capacity));
    return data;
}

void CFDataSetLength(CFMutableDataRef data, CFIndex length) {
    auto* d = cfCast<__CFData, kCFIdentityData>(data);
    if (d != nullptr && length >= 0) d->bytes.resize(static_cast<size_t>(length));
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data) {
    auto* d = cfCast<__CFData, kCFIdentityData>(data);
    return d == nullptr ? nullptr : d->bytes.data();
}

// --- Arrays ---

const CFArrayCallBacks kCFTypeArrayCallBacks = {0};

CFTypeID CFArrayGetTypeID(void) { return kCFIdentityArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex count, const CFArrayCallBacks*) {
    if (count < 0 || (values == nullptr && count > 0)) return nullptr;
    auto* array = new __CFArray();
    for (CFIndex i = 0; i < count; ++i) array->values.push_back(CFRetain(values[i]));
    return array;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks*) {
    auto* array = new __CFArray();
    if (capacity > 0) array->values.reserve(static_cast<size_t>(capacity));
    return array;
}

void CFArrayAppendValue(CFMutableArrayRef array, const void* value) {
    auto* a = cfCast<__CFArray, kCFIdentityArray>(array);
    if (a != nullptr) a->values.push_back(CFRetain(value));
}

CFIndex CFArrayGetCount(CFArrayRef array) {
    auto* a = cfCast<__CFArray, kCFIdentityArray>(array);
    return a == nullptr ? 0 : static_cast<CFIndex>(a->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
    auto* a = cfCast<__CFArray, kCFIdentityArray>(array);
    if (a == nullptr || index < 0 || index >= static_cast<CFIndex>(a->values.size())) return nullptr;
    return a->values[static_cast<size_t>(index)];
}

// --- Dictionaries ---

CFTypeID CFDictionaryGetTypeID(void) { return kCFIdentityDictionary; }

CFDictionaryRef cfMakeDictionary(std::vector<std::pair<CFTypeRef, CFTypeRef>> entries) {
    auto* d = new __CFDictionary();
    d->entries = std::move(entries);
    return d;
}

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex count,
                                   const CFDictionaryKeyCallBacks*, const CFDictionaryValueCallBacks*) {
    if (count < 0 || (count > 0 && (keys == nullptr || values == nullptr))) return nullptr;
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
    for (CFIndex i = 0; i < count; ++i) entries.emplace_back(CFRetain(keys[i]), CFRetain(values[i]));
    return cfMakeDictionary(std::move(entries));
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
    auto* d = cfCast<__CFDictionary, kCFIdentityDictionary>(dictionary);
    return d == nullptr ? 0 : static_cast<CFIndex>(d->entries.size());
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key) {
    auto* d = cfCast<__CFDictionary, kCFIdentityDictionary>(dictionary);
    if (d == nullptr) return nullptr;
    for (auto& e : d->entries)
        if (CFEqual(e.first, key)) return e.second;
    return nullptr;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values) {
    auto* d = cfCast<__CFDictionary, kCFIdentityDictionary>(dictionary);
    if (d == nullptr) return;
    for (size_t i = 0; i < d->entries.size(); ++i) {
        if (keys != nullptr) keys[i] = d->entries[i].first;
        if (values != nullptr) values[i] = d->entries[i].second;
    }
}

// --- Numbers and booleans ---

CFTypeID CFNumberGetTypeID(void) { return kCFIdentityNumber; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value) {
    if (value == nullptr) return nullptr;
    auto* n = new __CFNumber();
    switch (type) {
        case kCFNumberSInt32Type:
            n->integer = *static_cast<const int32_t*>(value);
            break;
        case kCFNumberSInt64Type:
            n->integer = *static_cast<const int64_t*>(value);
            break;
        case kCFNumberDoubleType:
            n->isFloat = true;
            n->real = *static_cast<const double*>(value);
            break;
        default:
            delete n;
            return nullptr;
    }
    return n;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value) {
    auto* n = cfCast<__CFNumber, kCFIdentityNumber>(number);
    if (n == nullptr || value == nullptr) return false;
    switch (type) {
        case kCFNumberSInt32Type:
            *static_cast<int32_t*>(value) =
                n->isFloat ? static_cast<int32_t>(n->real) : static_cast<int32_t>(n->integer);
            return true;
        case kCFNumberSInt64Type:
            *static_cast<int64_t*>(value) = n->isFloat ? static_cast<int64_t>(n->real) : n->integer;
            return true;
        case kCFNumberDoubleType:
            *static_cast<double*>(value) = n->isFloat ? n->real : static_cast<double>(n->integer);
            return true;
    }
    return false;
}

CFTypeID CFBooleanGetTypeID(void) { return kCFIdentityBoolean; }
const CFBooleanRef kCFBooleanTrue = new __CFBoolean(true);
const CFBooleanRef kCFBooleanFalse = new __CFBoolean(false);
Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    auto* b = cfCast<__CFBoolean, kCFIdentityBoolean>(boolean);
    return b != nullptr && b->value;
}
