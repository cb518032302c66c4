#pragma once

// The drawer's processor pre-scaling step: the source rectangle of `image`
// scaled to the destination's size by the drawer's GaussScale (made on first
// use for the frame's packed format). Null when no pre-scaler could be made;
// the drawer then draws the frame as it is.

#include <memory>

#include "plugins/framework/GLESRender.h"
#include "plugins/framework/Image.h"
#include "plugins/framework/PluginDrawer.h"

Image* PluginPrescale(std::unique_ptr<GaussScale, GaussScaleDeleter>& gauss, const Image* image,
                      TextureFormat format, const RECT& src, const RECT& dst);
