/*
 * Places a buffer's last byte directly before a page without access rights by mapping whole pages
 * and aligning the data to their end.
 */
#include "scale/tests/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace hox_scale_test {

GuardedBuffer::GuardedBuffer(size_t size) : m_size(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // With 4096-byte pages, size 5000 gives a body of 8192, a mapping of 12288 and data starting
    // 3192 bytes in.
    const size_t body = (size + page - 1) / page * page;
    m_mapSize = body + page;
    m_map = mmap(nullptr, m_mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_map == MAP_FAILED) {
        std::perror("mmap");
        std::abort();
    }
    uint8_t* base = static_cast<uint8_t*>(m_map);
    if (mprotect(base + body, page, PROT_NONE) != 0) {
        std::perror("mprotect");
        std::abort();
    }
    m_data = base + body - size;
}

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : m_map(other.m_map), m_mapSize(other.m_mapSize), m_data(other.m_data), m_size(other.m_size) {
    // Clearing the source's mapping keeps its destructor from unmapping pages this object now
    // owns.
    other.m_map = nullptr;
    other.m_data = nullptr;
}

GuardedBuffer::~GuardedBuffer() {
    if (m_map != nullptr) munmap(m_map, m_mapSize);
}

}  // namespace hox_scale_test
