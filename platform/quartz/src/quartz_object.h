#pragma once

// The base of the Core Graphics and ImageIO objects: a CFRuntimeObject, so
// that CFRetain/CFRelease and the typed retain/release calls share one count,
// with a type identity of its own.

#include "CoreFoundation/CFRuntime.h"
#include "CoreFoundation/CoreFoundation.h"

enum QuartzTypeID : CFTypeID {
    kQuartzColorSpace = 20,
    kQuartzDataProvider,
    kQuartzImage,
    kQuartzContext,
    kQuartzImageSource,
    kQuartzImageDestination,
};

template <CFTypeID ID>
struct QuartzObject : CFRuntimeObject {
    CFTypeID typeID() const override { return ID; }
};

inline void quartzRetain(const void* object) { CFRetain(object); }
inline void quartzRelease(const void* object) { CFRelease(object); }

template <typename T>
T* quartzCast(CFTypeRef ref, CFTypeID id) {
    auto* object = static_cast<const CFRuntimeObject*>(ref);
    if (object == nullptr || object->typeID() != id) return nullptr;
    return const_cast<T*>(static_cast<const T*>(object));
}
