#include "plugins/framework/PluginPrescale.h"

// Without a GaussScale in the framework, pre-scaling is not available.
class GaussScale {};

void GaussScaleDeleter::operator()(GaussScale* gauss) const { delete gauss; }

Image* PluginPrescale(std::unique_ptr<GaussScale, GaussScaleDeleter>&, const Image*, TextureFormat,
                      const RECT&, const RECT&) {
    return nullptr;
}
