#pragma once

// A byte buffer that ends exactly at an inaccessible page, so that a write or
// read one byte past its end faults at once, even from code built without the
// sanitizers (libswscale).

#include <stddef.h>
#include <stdint.h>

namespace hox_scale_test {

class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size);
    ~GuardedBuffer();
    GuardedBuffer(GuardedBuffer&& other) noexcept;
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(GuardedBuffer&&) = delete;

    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    void* m_map = nullptr;
    size_t m_mapSize = 0;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace hox_scale_test
