/*
 * Ties the desktop MIME type to a factory when the bundle loads; each view it makes sets its
 * channel name and drawing options in the constructor and leaves the rest to VornPluginView.
 */
#include "plugins/media/desktop/DesktopPluginView.h"

#include <new>
#include <string>

#include "plugins/framework/PluginLogging.h"
#include "plugins/framework/PluginViewRegistration.h"

namespace {

const std::string g_mimeType = "application/x-ppapi-kvexvorndesktop";
const std::string g_channelName = "Desktop";

// Must stay below g_mimeType: globals of one source file are initialised in order, and this one
// reads the string.
const PluginViewRegistration g_registration(g_mimeType, createDesktopPluginView);

}  // namespace

// A failed allocation gives null instead of throwing std::bad_alloc.
PluginView* createDesktopPluginView() { return new (std::nothrow) DesktopPluginView(); }

DesktopPluginView::DesktopPluginView() {
    PV_LOG(2, "DesktopPluginView::DesktopPluginView() setChannelName");
    setChannelName(g_channelName);
    // Stored only: each frame is drawn in its own header's format.
    setFrameFormat(FrameFormatBGRA);
    setStretchAlgorithm(false);
}
