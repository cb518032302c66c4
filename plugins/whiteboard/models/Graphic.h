#pragma once

// A drawn object of a page. Its only kind is the free-hand stroke (Graffiti).

#include <cstdint>

#include "quartz/CoreGraphics.h"

class ImagingContext;

namespace whiteboard {
namespace models {

class Graphic {
public:
    Graphic();
    virtual ~Graphic() = default;
    Graphic(const Graphic&) = delete;
    Graphic& operator=(const Graphic&) = delete;

    // Draws the whole object at `zoom` view pixels per refer unit.
    virtual void drawInContext(ImagingContext* context, const double& zoom) = 0;
    // Draws what became complete with the newest point; false when nothing was due.
    virtual bool drawInContextQuickly(ImagingContext* context, const double& zoom) = 0;
    virtual bool appendTails(ImagingContext* context, const double& zoom) = 0;
    // `point` in view pixels.
    virtual bool hitTest(const CGPoint& point) const = 0;

    unsigned pendingId() const { return m_pendingId; }
    unsigned graphicId() const { return m_graphicId; }
    void setGraphicId(const unsigned& id) { m_graphicId = id; }
    unsigned ownerId() const { return m_ownerId; }
    void setOwnerId(const unsigned& id) { m_ownerId = id; }
    bool isDeny() const { return m_deny; }
    void setDeny(const bool& deny) { m_deny = deny; }
    int brush() const { return m_brush; }
    void setBrush(const int& brush) { m_brush = brush; }
    double red() const { return m_red; }
    void setRed(const double& v) { m_red = v; }
    double green() const { return m_green; }
    void setGreen(const double& v) { m_green = v; }
    double blue() const { return m_blue; }
    void setBlue(const double& v) { m_blue = v; }
    double alpha() const { return m_alpha; }
    void setAlpha(const double& v) { m_alpha = v; }
    // Red in bits 31-24 ... alpha in 7-0; each byte stored as byte / 255.
    unsigned rgba() const;
    void setRgba(const unsigned& rgba);

private:
    uint32_t m_pendingId;
    uint32_t m_graphicId = 0;
    uint32_t m_ownerId = 0;
    bool m_deny = false;
    int32_t m_brush = 1;
    double m_red = 0, m_green = 0, m_blue = 0, m_alpha = 0;
};

// A random 32-bit value (pending ids of graphics and pages).
uint32_t RandomId();
// A colour byte as a component in 0..1 (single precision, widened).
double ColorComponent(unsigned byte);

}  // namespace models
}  // namespace whiteboard
