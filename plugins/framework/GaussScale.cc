/*
 * Scales a rectangle of a 4-byte-per-pixel Image on the CPU into a newly allocated Image. Scale
 * first bounds and allocates the output, then has GeneratePartData supply the source as tightly
 * packed rows, and hands both to libscale through m_planes and m_param. Those members and the part
 * buffer are rewritten from call to call, so calls on one object must not overlap.
 */
#include "plugins/framework/GaussScale.h"

#include <cstring>
#include <limits>
#include <new>

#include "plugins/framework/CheckedSize.h"
#include "plugins/framework/PluginLogging.h"

namespace {
constexpr int64_t kBytesPerPixel = 4;
// Image keeps its size in an int, so this is the largest output it can describe: 23170 x 23170
// pixels (2147395600 bytes) pass, 23171 x 23171 do not.
constexpr int64_t kMaxImageBytes = std::numeric_limits<int32_t>::max();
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
    const CheckedSize outBytes = CheckedSize(dstWidth) * dstHeight * kBytesPerPixel;
    if (!outBytes.isAtMost(kMaxImageBytes)) {
        PV_LOG(4, "GaussScale::Scale target %u x %u is too large", dstWidth, dstHeight);
        return new (std::nothrow) Image(nullptr, 0, 0, 0, FrameFormatBGRA);
    }
    // The null data pointer makes Image zero-fill its buffer, which is what the caller gets when
    // the scaling below is skipped.
    Image* output =
        new (std::nothrow) Image(nullptr, static_cast<int>(outBytes.value()), static_cast<int>(dstWidth),
                                 static_cast<int>(dstHeight), FrameFormatBGRA);
    if (output == nullptr) return nullptr;

    m_param.srcWidth = static_cast<int32_t>(width);
    m_param.srcHeight = static_cast<int32_t>(height);
    m_planes.src[0] = GeneratePartData(input, x, y, width, height, m_partSize);
    m_param.dstWidth = static_cast<int32_t>(dstWidth);
    m_param.dstHeight = static_cast<int32_t>(dstHeight);
    m_outSize = static_cast<int32_t>(outBytes.value());
    m_planes.dst[0] = output->data();
    // libscale refuses empty sizes and null planes without touching any.
    if (m_context != nullptr && m_planes.src[0] != nullptr && m_planes.dst[0] != nullptr)
        HOX_Image_Scale_Scale(m_context, &m_planes, &m_param, &m_reserved);
    // The source pointer may belong to the input and the destination belongs to the caller's
    // image, so neither is kept past the call.
    m_planes.src[0] = nullptr;
    m_planes.dst[0] = nullptr;
    return output;
}

const uint8_t* GaussScale::GeneratePartData(const Image* input, int x, int y, unsigned width, unsigned height,
                                            unsigned& size) {
    size = 0;
    if (input == nullptr || input->data() == nullptr || input->width() < 1 || input->height() < 1)
        return nullptr;
    const CheckedSize rowBytes = CheckedSize(width) * kBytesPerPixel;
    const CheckedSize partBytes = rowBytes * height;
    // An image that is not a whole packed frame (I420, or short) is not read;
    // a part beyond what `size` can count is not made.
    const CheckedSize inputBytes = CheckedSize(input->width()) * input->height() * kBytesPerPixel;
    if (!inputBytes.isAtMost(input->size()) || !partBytes.isAtMost(std::numeric_limits<unsigned>::max()))
        return nullptr;

    if (width == static_cast<unsigned>(input->width()) && height == static_cast<unsigned>(input->height())) {
        size = static_cast<unsigned>(partBytes.value());
        return input->data();
    }
    // The sums are made in CheckedSize so that a large x + width cannot wrap and pass. With an
    // input 105 wide, x = 10 and width = 100 end at 110 and are refused.
    const bool inside = x >= 0 && y >= 0 && (CheckedSize(x) + width).isAtMost(input->width()) &&
                        (CheckedSize(y) + height).isAtMost(input->height());
    if (!inside || partBytes.value() == 0) return nullptr;
    m_partBuffer.resize(static_cast<size_t>(partBytes.value()));
    const size_t row = static_cast<size_t>(rowBytes.value());
    const size_t inputRow = static_cast<size_t>(input->width()) * kBytesPerPixel;
    // For an input 100 wide, x = 10 and y = 2 start at byte (2 x 100 + 10) x 4 = 840; the source
    // then advances 400 bytes a row.
    const uint8_t* from = input->data() + (static_cast<size_t>(y) * input->width() + x) * kBytesPerPixel;
    for (unsigned n = 0; n < height; ++n)
        std::memcpy(m_partBuffer.data() + n * row, from + n * inputRow, row);
    size = static_cast<unsigned>(partBytes.value());
    return m_partBuffer.data();
}
