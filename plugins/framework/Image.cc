#include "plugins/framework/Image.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
// Images are made on the channel thread and on the main thread.
std::atomic<int32_t> g_nextImageId{0};
}  // namespace

CheckedSize FrameBytes(int32_t format, int32_t width, int32_t height) {
    if (format == FrameFormatI420) {
        const CheckedSize chroma = CheckedSize(width / 2) * (height / 2);
        return CheckedSize(width) * height + chroma + chroma;
    }
    return CheckedSize(width) * height * 4;
}

Image::Image(const uint8_t* data, int size, int width, int height, int type)
    : m_size(size),
      m_width(width),
      m_height(height),
      m_data(nullptr),
      m_id(g_nextImageId.fetch_add(1)),
      m_type(type) {
    if (size <= 0) return;
    // A copy needs no zeroing first: every byte is written.
    if (data != nullptr) {
        m_data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
        if (m_data != nullptr) std::memcpy(m_data, data, static_cast<size_t>(size));
    } else {
        m_data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    }
}

Image::~Image() { std::free(m_data); }
