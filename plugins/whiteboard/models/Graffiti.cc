/*
 * Turns a growing list of stroke points into curves and lines on an ImagingContext, and tells
 * whether a view position lies near the stroke. Each point is held twice, in refer units and
 * multiplied by the current zoom; drawing and hit testing read the scaled list, which is rebuilt
 * when a whole or quick draw arrives with another zoom. Curves advance three points at a time.
 * Whole drawing, quick drawing, the tail and the hit test all rely on that step, so it can only be
 * changed in all of them together.
 */
#include "plugins/whiteboard/models/Graffiti.h"

#include <cmath>

#include "plugins/whiteboard/ImagingContext.h"

namespace whiteboard {
namespace models {

namespace {

Point mid(const Point& a, const Point& b) { return Point{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

// The first i, a multiple of 3, with n - i <= 4: where the tail starts.
size_t tailStart(size_t n) {
    // A step needs five points left and uses up three, so at least two remain and the unsigned n -
    // i cannot wrap. Seven points give 3, eight give 6.
    size_t i = 0;
    while (n - i >= 5) i += 3;
    return i;
}

double distance(const CGPoint& p, double x, double y) { return std::hypot(p.x - x, p.y - y); }

}  // namespace

Graffiti::Graffiti() {
    m_points.reserve(100);
    m_zoomedPoints.reserve(100);
    setBrush(5);
    setRgba(0xff88ffff);
}

Graffiti::~Graffiti() { clearFastDrewImage(); }

// Keeps both lists the same length, so that an index means the same point in each.
void Graffiti::addPoint(const CGPoint& point) {
    m_points.push_back(Point{point.x, point.y});
    m_zoomedPoints.push_back(Point{point.x * m_zoomFactor, point.y * m_zoomFactor});
}

// The pointers lead into m_points and go stale once addPoint reallocates it or trimTail cuts it.
std::vector<const Point*> Graffiti::points() const {
    std::vector<const Point*> list;
    list.reserve(m_points.size());
    for (const Point& p : m_points) list.push_back(&p);
    return list;
}

std::vector<const Point*> Graffiti::zoomed() const {
    std::vector<const Point*> list;
    list.reserve(m_zoomedPoints.size());
    for (const Point& p : m_zoomedPoints) list.push_back(&p);
    return list;
}

void Graffiti::setZoomFactor(const double& zoom) {
    m_zoomFactor = zoom;
    zoomAllPoints(zoom);
}

// Leaves m_zoomFactor alone; setZoomFactor records the factor, which applyZoom later compares to
// decide whether a rebuild is due.
void Graffiti::zoomAllPoints(const double& zoom) {
    m_zoomedPoints.clear();
    m_zoomedPoints.reserve(m_points.size());
    for (const Point& p : m_points) m_zoomedPoints.push_back(Point{p.x * zoom, p.y * zoom});
}

void Graffiti::applyZoom(const double& zoom) {
    // A NaN on either side never compares equal: rebuild.
    if (!(zoom == m_zoomFactor)) setZoomFactor(zoom);
}

// The brush scales with the points: 5 at zoom 0.64 strokes 3.2 pixels wide.
void Graffiti::applyPen(ImagingContext* context) const {
    context->setLineWidth(brush() * m_zoomFactor);
    context->setStrokeColor(red(), green(), blue(), alpha());
}

void Graffiti::drawInContext(ImagingContext* context, const double& zoom) {
    if (context == nullptr) return;
    applyZoom(zoom);
    applyPen(context);
    drawPointsInContext(context, zoomed());
}

bool Graffiti::drawInContextQuickly(ImagingContext* context, const double& zoom) {
    if (context == nullptr) return false;
    applyZoom(zoom);
    const size_t n = m_zoomedPoints.size();
    // Only at these counts is n - 5 a multiple of 3, which puts the new curve where
    // drawPointsInContext would: eight points draw the one starting at index 3.
    if ((n + 1) % 3 != 0) return false;
    applyPen(context);
    if (n >= 5) {
        drawPointsInContextIncrementally(context, zoomed());
        context->strokePath();
    }
    return true;
}

// The zoom argument is ignored; the tail uses the stored factor and the points already scaled by
// it.
bool Graffiti::appendTails(ImagingContext* context, const double&) {
    if (context == nullptr) return false;
    applyPen(context);
    appendTails(context, zoomed());
    context->strokePath();
    return true;
}

void Graffiti::drawPointsInContext(ImagingContext* context, const std::vector<const Point*>& z) const {
    const size_t n = z.size();
    if (context == nullptr || n < 2) return;
    context->moveToPoint(z[0]->x, z[0]->y);
    size_t i = 0;
    while (n - i >= 5) {
        // After i grows by 3 this same midpoint is mid(z[i], z[i + 1]), which is how quick drawing
        // and the tail find the joint again without walking the stroke.
        const Point end = mid(*z[i + 3], *z[i + 4]);
        context->addCurveToPoint(z[i + 1]->x, z[i + 1]->y, z[i + 2]->x, z[i + 2]->y, end.x, end.y);
        context->moveToPoint(end.x, end.y);
        i += 3;
    }
    for (; i < n; ++i) context->addLineToPoint(z[i]->x, z[i]->y);
    context->strokePath();
}

// Only adds to the path; the caller has to stroke it.
void Graffiti::drawPointsInContextIncrementally(ImagingContext* context,
                                                const std::vector<const Point*>& z) const {
    const size_t n = z.size();
    if (context == nullptr || n < 5) return;
    const size_t i = n - 5;
    // The first curve starts on the first point itself, later ones on the end of the curve before.
    if (i == 0) {
        context->moveToPoint(z[0]->x, z[0]->y);
    } else {
        const Point start = mid(*z[i], *z[i + 1]);
        context->moveToPoint(start.x, start.y);
    }
    const Point end = mid(*z[i + 3], *z[i + 4]);
    context->addCurveToPoint(z[i + 1]->x, z[i + 1]->y, z[i + 2]->x, z[i + 2]->y, end.x, end.y);
}

void Graffiti::appendTails(ImagingContext* context, const std::vector<const Point*>& z) const {
    const size_t n = z.size();
    if (context == nullptr || n == 0) return;
    context->moveToPoint(z[0]->x, z[0]->y);
    if (n < 5) return;
    size_t i = tailStart(n);
    const Point start = mid(*z[i], *z[i + 1]);
    context->moveToPoint(start.x, start.y);
    for (; i < n; ++i) context->addLineToPoint(z[i]->x, z[i]->y);
}

void Graffiti::drawPointsInContextAsLine(ImagingContext* context, const std::vector<const Point*>& z) const {
    if (context == nullptr || z.size() < 2) return;
    context->moveToPoint(z[0]->x, z[0]->y);
    for (const Point* p : z) context->addLineToPoint(p->x, p->y);
}

bool Graffiti::hitTest(const CGPoint& point) const {
    const std::vector<Point>& z = m_zoomedPoints;
    const size_t n = z.size();
    if (n < 2) return false;
    // Brush 5 at zoom 0.64 gives 6.4 pixels; a distance equal to the threshold is a miss.
    const double threshold = 2.0 * brush() * m_zoomFactor;
    Point s = z[0];
    size_t i = 0;
    while (n - i >= 5) {
        const Point& c1 = z[i + 1];
        const Point& c2 = z[i + 2];
        const Point e = mid(z[i + 3], z[i + 4]);
        for (float t = 0; t <= 1; t += 0.1f) {
            const double td = t;
            const double x = s.x + (c1.x - 2 * s.x + e.x) * td + (s.x - c1.x + c2.x - e.x) * td * td;
            const double y = s.y + (c1.y - 2 * s.y + e.y) * td + (s.y - c1.y + c2.y - e.y) * td * td;
            if (distance(point, x, y) < threshold) return true;
        }
        s = e;
        i += 3;
    }
    for (; i < n; ++i)
        if (distance(point, z[i].x, z[i].y) < threshold) return true;
    return false;
}

void Graffiti::clearFastDrewImage() {
    if (m_drewImage != nullptr) {
        CGImageRelease(m_drewImage);
        // Cleared so that a later call, or the destructor, does not release the image twice.
        m_drewImage = nullptr;
    }
}

// Drops the points from the tail's start on: seven become three, and two to four become none.
void Graffiti::trimTail() {
    const size_t n = m_points.size();
    if (n < 2) return;
    const size_t i = tailStart(n);
    m_points.resize(i);
    // Without the check, resize would pad a shorter scaled list with points at the origin.
    if (m_zoomedPoints.size() > i) m_zoomedPoints.resize(i);
}

}  // namespace models
}  // namespace whiteboard
