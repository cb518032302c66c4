#pragma once

class Image;
class PluginDrawer;

// Told by the drawer when a frame has reached the screen.
class IPluginDrawerDelegate {
public:
    virtual void onCompleteFinishDisplaying(PluginDrawer* drawer, const Image* image) = 0;

protected:
    ~IPluginDrawerDelegate() = default;
};
