#pragma once

// The free-hand stroke: points in refer units, drawn as a chain of cubic
// curves (one every three points) followed by straight lines through the
// last two to four points.

#include <vector>

#include "plugins/whiteboard/models/Graphic.h"
#include "plugins/whiteboard/models/Point.h"

struct CGImage;

namespace whiteboard {
namespace models {

class Graffiti : public Graphic {
public:
    Graffiti();
    ~Graffiti() override;

    void drawInContext(ImagingContext* context, const double& zoom) override;
    // While dragging: draws the newest complete curve segment. True at
    // n = 2, 5, 8, 11... points (at 2 with nothing drawn), false otherwise.
    bool drawInContextQuickly(ImagingContext* context, const double& zoom) override;
    // At release: the lines from the last curve's end through the last points.
    bool appendTails(ImagingContext* context, const double& zoom) override;
    // Against a quadratic sampled along each segment and the last points, in
    // view pixels; closer than 2 x brush x zoom is a hit.
    bool hitTest(const CGPoint& point) const override;

    // Appends the point and the point times the zoom factor.
    void addPoint(const CGPoint& point);
    std::vector<const Point*> points() const;
    const std::vector<Point>& zoomedPoints() const { return m_zoomedPoints; }
    double zoomFactor() const { return m_zoomFactor; }
    void setZoomFactor(const double& zoom);
    void zoomAllPoints(const double& zoom);

    void drawPointsInContext(ImagingContext* context, const std::vector<const Point*>& points) const;
    void drawPointsInContextIncrementally(ImagingContext* context,
                                          const std::vector<const Point*>& points) const;
    void appendTails(ImagingContext* context, const std::vector<const Point*>& points) const;
    void drawPointsInContextAsLine(ImagingContext* context, const std::vector<const Point*>& points) const;

    CGImage* drewImage() const { return m_drewImage; }
    void clearFastDrewImage();
    void trimTail();

private:
    void applyZoom(const double& zoom);
    void applyPen(ImagingContext* context) const;
    std::vector<const Point*> zoomed() const;

    std::vector<Point> m_points;
    double m_zoomFactor = 1.0;
    std::vector<Point> m_zoomedPoints;
    CGImage* m_drewImage = nullptr;
};

}  // namespace models
}  // namespace whiteboard
