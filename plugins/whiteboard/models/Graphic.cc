#include "plugins/whiteboard/models/Graphic.h"

#include <random>

namespace whiteboard {
namespace models {

uint32_t RandomId() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return static_cast<uint32_t>(engine());
}

double ColorComponent(unsigned byte) { return static_cast<double>(static_cast<float>(byte & 0xFF) / 255.0f); }

Graphic::Graphic() : m_pendingId(RandomId()) {}

static unsigned componentByte(double v) {
    // Truncated toward zero and masked; a value outside 0..1 cannot be set
    // from a colour word, and the cast must not meet a non-finite value.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<unsigned>(v * 255) & 0xFF;
}

unsigned Graphic::rgba() const {
    return componentByte(m_red) << 24 | componentByte(m_green) << 16 | componentByte(m_blue) << 8 |
           componentByte(m_alpha);
}

void Graphic::setRgba(const unsigned& rgba) {
    m_red = ColorComponent(rgba >> 24);
    m_green = ColorComponent(rgba >> 16);
    m_blue = ColorComponent(rgba >> 8);
    m_alpha = ColorComponent(rgba);
}

}  // namespace models
}  // namespace whiteboard
