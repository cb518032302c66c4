#pragma once

// What the controller asks of its view: show a rendered page and send the
// stroke, erase and laser messages. Called on the channel thread and the
// main thread, some with the controller's mutex held: an implementation
// only sends and never calls back into the controller.

#include <vector>

#include "plugins/whiteboard/models/Point.h"

class IWhiteboardViewProxyReversedDelegate {
public:
    // The active page as R G B A rows of 4 x width bytes.
    virtual void onUpdateFrameBuffer(const unsigned char* data, int length, int width, int height) = 0;
    // A local stroke starts; the result is its provisional id.
    virtual int onResolveGraphicPendingId(const int& pendingId) const = 0;
    // A local stroke ends; points in refer units.
    virtual void onAddGraphic(const unsigned& graphicId, const unsigned& ownerId, const int& deny,
                              const unsigned& rgba, const unsigned char& brush,
                              const std::vector<const whiteboard::models::Point*>& points) const = 0;
    virtual void onRemoveGraphic(const unsigned& graphicId, const unsigned& ownerId) const = 0;
    // True lets the controller erase at once.
    virtual bool onCanRemoveGraphic(const unsigned& graphicId, const unsigned& ownerId) const = 0;
    // Refer units.
    virtual void onUpdateLaserPointer(double x, double y) const = 0;

protected:
    ~IWhiteboardViewProxyReversedDelegate() = default;
};
