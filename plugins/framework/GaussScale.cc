#include "plugins/framework/GaussScale.h"

#include <cstring>
#include <limits>
#include <new>

#include "plugins/framework/PluginLogging.h"

namespace {
constexpr uint64_t kBytesPerPixel = 4;
constexpr uint64_t kMaxImageBytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
}  // namespace

GaussScale::GaussScale(HOXPixelFormat format) {
    PV_REQUIRE(format >= HOX_ARGB, "eFormat>=HOX_ARGB");
    m_param = {HOX_SCALE_STRETCH, 10, 0, 0, format, 0, 0, format};
    if (HOX_Image_Scale_Create(&m_context, &m_planes, &m_param, &m_reserved) != 0) m_context = nullptr;
}

GaussScale::~GaussScale() { HOX_Image_Scale_Destroy(m_context); }

Image* GaussScale::Scale(const Image* input, int x, int y, unsigned width, unsigned height, unsigned dstWidth,
                         unsigned dstHeight) {
    if (!PV_REQUIRE(nullptr != input, "nullptr != pInput")) return nullptr;
    const uint64_t outBytes = static_cast<uint64_t>(dstWidth) * dstHeight * kBytesPerPixel;
    if (outBytes > kMaxImageBytes) {
        PV_LOG(4, "GaussScale::Scale target %u x %u is too large", dstWidth, dstHeight);
        return new (std::nothrow) Image(nullptr, 0, 0, 0, FrameFormatBGRA);
    }
    Image* output = new (std::nothrow) Image(nullptr, static_cast<int>(outBytes), static_cast<int>(dstWidth),
                                             static_cast<int>(dstHeight), FrameFormatBGRA);
    if (output == nullptr) return nullptr;

    m_param.srcWidth = static_cast<int32_t>(width);
    m_param.srcHeight = static_cast<int32_t>(height);
    m_planes.src[0] = GeneratePartData(input, x, y, width, height, m_partSize);
    m_param.dstWidth = static_cast<int32_t>(dstWidth);
    m_param.dstHeight = static_cast<int32_t>(dstHeight);
    m_outSize = static_cast<int32_t>(outBytes);
    m_planes.dst[0] = output->data();
    // libscale refuses empty sizes and null planes without touching any.
    if (m_context != nullptr && m_planes.src[0] != nullptr && m_planes.dst[0] != nullptr)
        HOX_Image_Scale_Scale(m_context, &m_planes, &m_param, &m_reserved);
    m_planes.src[0] = nullptr;
    m_planes.dst[0] = nullptr;
    return output;
}

const uint8_t* GaussScale::GeneratePartData(const Image* input, int x, int y, unsigned width, unsigned height,
                                            unsigned& size) {
    size = 0;
    if (input == nullptr || input->data() == nullptr || input->width() < 1 || input->height() < 1)
        return nullptr;
    const uint64_t rowBytes = static_cast<uint64_t>(width) * kBytesPerPixel;
    const uint64_t partBytes = rowBytes * height;
    const uint64_t inputWidth = static_cast<uint64_t>(input->width());
    const uint64_t inputBytes = inputWidth * static_cast<uint64_t>(input->height()) * kBytesPerPixel;
    // An image that is not a whole packed frame (I420, or short) is not read.
    if (static_cast<uint64_t>(input->size()) < inputBytes) return nullptr;

    if (width == static_cast<unsigned>(input->width()) && height == static_cast<unsigned>(input->height())) {
        size = static_cast<unsigned>(partBytes);
        return input->data();
    }
    const bool inside = x >= 0 && y >= 0 && static_cast<uint64_t>(x) + width <= inputWidth &&
                        static_cast<uint64_t>(y) + height <= static_cast<uint64_t>(input->height());
    if (!inside || partBytes == 0) return nullptr;
    m_partBuffer.resize(static_cast<size_t>(partBytes));
    const uint64_t inputRow = inputWidth * kBytesPerPixel;
    const uint8_t* from = input->data() + (static_cast<uint64_t>(y) * inputWidth + x) * kBytesPerPixel;
    for (unsigned row = 0; row < height; ++row)
        std::memcpy(m_partBuffer.data() + row * rowBytes, from + row * inputRow, rowBytes);
    size = static_cast<unsigned>(partBytes);
    return m_partBuffer.data();
}
