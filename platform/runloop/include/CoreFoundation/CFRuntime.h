#pragma once

// For the platform layers that make objects of their own which CFRetain and
// CFRelease must handle: derive from CFRuntimeObject. The count starts at 1;
// the destructor runs when the last reference goes, on whichever thread drops
// it.

#include <atomic>

#include "CoreFoundation/CFBase.h"

struct CFRuntimeObject {
    CFRuntimeObject() : m_retainCount(1) {}
    virtual ~CFRuntimeObject() {}
    // CFGetTypeID; the object types with an identity override it.
    virtual CFTypeID typeID() const { return 0; }

    std::atomic<long> m_retainCount;

private:
    CFRuntimeObject(const CFRuntimeObject&) = delete;
    CFRuntimeObject& operator=(const CFRuntimeObject&) = delete;
};
