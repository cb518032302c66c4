#include "plugins/framework/PluginPrescale.h"

#include <algorithm>
#include <new>

#include "plugins/framework/GaussScale.h"

void GaussScaleDeleter::operator()(GaussScale* gauss) const { delete gauss; }

Image* PluginPrescale(std::unique_ptr<GaussScale, GaussScaleDeleter>& gauss, const Image* image,
                      TextureFormat format, const RECT& src, const RECT& dst) {
    // Made once, with the first pre-scaled frame's packed format.
    if (!gauss) gauss.reset(new (std::nothrow) GaussScale(format == TextureFormatBGRA ? HOX_BGRA : HOX_RGBA));
    if (!gauss) return nullptr;
    const auto extent = [](int32_t from, int32_t to) {
        return static_cast<unsigned>(std::max<int64_t>(0, static_cast<int64_t>(to) - from));
    };
    return gauss->Scale(image, src.left, src.top, extent(src.left, src.right), extent(src.top, src.bottom),
                        extent(dst.left, dst.right), extent(dst.top, dst.bottom));
}
