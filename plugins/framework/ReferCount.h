#pragma once

// The reference-counted base of Image, PluginDrawer and PluginView: the count
// starts at 1 when the object is made; whoever brings it to 0 deletes the
// object through its virtual destructor. Changes are atomic, so an object may
// be retained on one thread and released on another.

#include <atomic>
#include <cstdint>

class ReferCount {
public:
    virtual ~ReferCount() = default;

    std::atomic<int64_t> m_referCount{1};

protected:
    ReferCount() = default;
    ReferCount(const ReferCount&) = delete;
    ReferCount& operator=(const ReferCount&) = delete;
};

// The two steps every holder performs on the count.
inline void ReferRetain(ReferCount* object) {
    if (object != nullptr) object->m_referCount.fetch_add(1, std::memory_order_relaxed);
}

// Returns true when this call deleted the object.
inline bool ReferRelease(ReferCount* object) {
    if (object == nullptr) return false;
    if (object->m_referCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    delete object;
    return true;
}
