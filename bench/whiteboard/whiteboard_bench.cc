// The whiteboard's two heavy paths, each against plain Cairo doing the same
// drawing in the same run:
//  1. drag: one drag event that completes a curve segment, from the
//     controller's mouse handler to the page's pixels copied into the Image
//     handed to the drawer, on a 1920x1080 page (goal: under 4 ms, so that
//     120 Hz pointer input keeps up); peer: the same curve segment stroked
//     with Cairo onto a 1920x1080 surface.
//  2. join: 'badg' of 100 pages x 200 strokes x 100 points, decoded and the
//     active page drawn on 1280x720 (goal: under 1 s; the pages behind it are
//     drawn when shown), with the time the main thread is held by the batch
//     end; peer: the same strokes decoded and stroked with Cairo onto 100
//     surfaces. Then what the 100-page board holds (goal: under a quarter of
//     the peer's 100 surfaces) and the time to show another page, drawn
//     whole from its strokes (goal: under 100 ms); peer: Cairo stroking one
//     page's strokes.

#include <cairo.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "modp_b64.h"
#include "plugins/framework/Image.h"
#include "plugins/whiteboard/PointCodec.h"
#include "plugins/whiteboard/WhiteboardCommands.h"
#include "plugins/whiteboard/WhiteboardViewProxy.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Bytes the allocator has handed out and not had back (the heap and its
// mapped blocks): what a structure holds, whether or not its pages are
// resident or were resident before.
size_t heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// Hands each rendered page to the drawer as the view does: a new Image holding a copy.
// The peer's stroke: the board's own path (a curve every three points,
// lines through the last few) drawn with plain Cairo, `n` float pairs at `f`.
void strokePath(cairo_t* cr, const float* f, size_t n, double zoom) {
    if (n == 0) return;
    auto X = [&](size_t k) { return f[2 * k] * zoom; };
    auto Y = [&](size_t k) { return f[2 * k + 1] * zoom; };
    cairo_move_to(cr, X(0), Y(0));
    size_t i = 0;
    for (; n - i >= 5; i += 3) {
        const double ex = (X(i + 3) + X(i + 4)) / 2, ey = (Y(i + 3) + Y(i + 4)) / 2;
        cairo_curve_to(cr, X(i + 1), Y(i + 1), X(i + 2), Y(i + 2), ex, ey);
        cairo_move_to(cr, ex, ey);
    }
    for (; i < n; ++i) cairo_line_to(cr, X(i), Y(i));
    cairo_stroke(cr);
}

struct DrawerDelegate : IWhiteboardViewProxyReversedDelegate {
    mutable int frames = 0;
    void onUpdateFrameBuffer(const unsigned char* data, int length, int width, int height) override {
        Image* image = new Image(data, length, width, height, FrameFormatRGBA);
        ++frames;
        ReferRelease(image);
    }
    int onResolveGraphicPendingId(const int&) const override { return 0; }
    void onAddGraphic(const unsigned&, const unsigned&, const int&, const unsigned&, const unsigned char&,
                      const std::vector<const whiteboard::models::Point*>&) const override {}
    void onRemoveGraphic(const unsigned&, const unsigned&) const override {}
    bool onCanRemoveGraphic(const unsigned&, const unsigned&) const override { return false; }
    void onUpdateLaserPointer(double, double) const override {}
};

MouseEvent mouse(MouseEventType type, double x, double y) {
    MouseEvent e{};
    e.type = type, e.x = x, e.y = y;
    return e;
}

// The drag path: points along a wave across the page.
CGPoint dragPoint(int i) { return CGPointMake(100 + (i % 300) * 5.5, 540 + 300 * std::sin(i * 0.05)); }

void benchDrag() {
    constexpr int kWidth = 1920, kHeight = 1080, kEvents = 3000;
    WhiteboardViewProxy proxy;
    DrawerDelegate drawer;
    proxy.setFrameSize(CGSizeMake(kWidth, kHeight));
    proxy.setReferSize(1000, 1000);
    proxy.setDelegate(&drawer);
    proxy.setWidth(5);
    proxy.addPage(1);

    std::vector<double> drawing, quiet;
    int inStroke = 0;
    for (int i = 0; i < kEvents; ++i) {
        const CGPoint p = dragPoint(i);
        if (inStroke == 0) {
            proxy.handleMouseEvent(mouse(MouseEventDown, p.x, p.y));
            ++inStroke;
            continue;
        }
        const int before = drawer.frames;
        const auto start = Clock::now();
        proxy.handleMouseEvent(mouse(MouseEventDragged, p.x, p.y));
        const double t = ms(Clock::now() - start);
        (drawer.frames > before ? drawing : quiet).push_back(t);
        if (++inStroke == 300) {
            proxy.handleMouseEvent(mouse(MouseEventUp, p.x, p.y));
            inStroke = 0;
        }
    }

    // Plain Cairo: the same segment (controls and end as the stroke's curve) onto a surface of the same size.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 1, 0.27, 0.87, 1);
    cairo_set_line_width(cr, 5 * 1.92);
    std::vector<double> cairoTimes;
    for (int i = 0; i + 4 < kEvents; i += 3) {
        const CGPoint a = dragPoint(i), b = dragPoint(i + 1), c = dragPoint(i + 2), d = dragPoint(i + 3),
                      e = dragPoint(i + 4);
        const auto start = Clock::now();
        cairo_move_to(cr, (a.x + b.x) / 2, (a.y + b.y) / 2);
        cairo_curve_to(cr, b.x, b.y, c.x, c.y, (d.x + e.x) / 2, (d.y + e.y) / 2);
        cairo_stroke(cr);
        cairo_surface_flush(surface);
        cairoTimes.push_back(ms(Clock::now() - start));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    const double median = percentile(drawing, 0.5), cairoMedian = percentile(cairoTimes, 0.5);
    std::printf(
        "drag 1920x1080: a drawing drag event to the pixels handed to the drawer: median %.3f ms, p95 %.3f "
        "ms "
        "(%zu events); the other drag events median %.4f ms\n",
        median, percentile(drawing, 0.95), drawing.size(), percentile(quiet, 0.5));
    std::printf("drag 1920x1080: plain Cairo stroke of the same segment: median %.3f ms, p95 %.3f ms\n",
                cairoMedian, percentile(cairoTimes, 0.95));
    std::printf("drag: whiteboard / Cairo = %.1f; goal under 4 ms: %s\n", median / cairoMedian,
                median < 4.0 ? "met" : "goal missed");
}

// --- join ---------------------------------------------------------------------------------------

constexpr int kPages = 100, kStrokes = 200, kPoints = 100;

// Strokes as a hand draws them: 100 points about 6 refer units apart whose
// direction turns a little at each point.
std::vector<uint8_t> batchPayload() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> start(100, 900), turn(-0.3f, 0.3f), heading(0, 6.2831853f);
    std::vector<uint8_t> out;
    for (int page = 1; page <= kPages; ++page)
        for (int s = 0; s < kStrokes; ++s) {
            std::vector<float> floats;
            float x = start(random), y = start(random), angle = heading(random);
            for (int k = 0; k < kPoints; ++k) {
                floats.push_back(x), floats.push_back(y);
                angle += turn(random);
                x = std::clamp(x + 6 * std::cos(angle), 0.f, 1000.f);
                y = std::clamp(y + 6 * std::sin(angle), 0.f, 1000.f);
            }
            whiteboard::GraphicRecord record;
            record.pageId = static_cast<uint32_t>(page);
            record.graphicId = static_cast<uint32_t>(s + 1);
            record.rgba = 0x2040c0ff;
            record.brush = 4;
            EncodeBase64(floats.data(), floats.size() * 4, record.points);
            std::vector<uint8_t> bytes = whiteboard::EncodeGraphicRecord(record);
            whiteboard::WriteU32(bytes.data(), record.pageId);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    return out;
}

void benchJoin() {
    constexpr int kWidth = 1280, kHeight = 720;
    const std::vector<uint8_t> payload = batchPayload();
    const size_t heapBefore = heapBytes();
    WhiteboardViewProxy proxy;
    DrawerDelegate drawer;
    proxy.setFrameSize(CGSizeMake(kWidth, kHeight));
    proxy.setReferSize(1000, 1000);
    proxy.setDelegate(&drawer);
    for (int page = 1; page <= kPages; ++page) proxy.addPage(static_cast<unsigned>(page));

    // As the view's 'badg' does it: the records on the channel thread, the end on the main thread.
    const auto start = Clock::now();
    proxy.beginBatch();
    size_t offset = 0, used = 0;
    whiteboard::GraphicRecord record;
    while (whiteboard::ReadGraphicRecord(payload.data() + offset, payload.size() - offset, record, used)) {
        proxy.addGraphicBatch(record.pageId, record.graphicId, record.ownerId, record.rgba, record.brush,
                              StringToCGPoints(record.points));
        offset += used;
    }
    const auto decoded = Clock::now();
    // The channel thread redraws the pages behind the active one while the
    // main thread runs the posted batch end.
    Clock::time_point backgroundDone;
    std::thread channel([&] {
        proxy.updateBackgroundPages();
        backgroundDone = Clock::now();
    });
    proxy.endBatch();
    const auto ended = Clock::now();
    channel.join();
    const auto done = std::max(ended, backgroundDone);
    const size_t boardBytes = heapBytes() - heapBefore;
    const size_t pixelBytes = proxy.pixelBytes();

    // Showing another page: drawn whole from its 200 strokes and handed to the drawer.
    std::vector<double> switches;
    for (int page = 2; page <= 21; ++page) {
        const auto at = Clock::now();
        proxy.switchPage(static_cast<unsigned>(page));
        switches.push_back(ms(Clock::now() - at));
    }

    // Plain Cairo: decode and stroke the same strokes (the same curve
    // construction) onto a white surface per page.
    const double zoom = kWidth / 1000.0;
    const size_t peerBefore = heapBytes();
    const auto peerStart = Clock::now();
    std::vector<cairo_surface_t*> surfaces;
    std::vector<cairo_t*> contexts;
    for (int page = 0; page < kPages; ++page) {
        surfaces.push_back(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight));
        contexts.push_back(cairo_create(surfaces.back()));
        cairo_set_source_rgb(contexts.back(), 1, 1, 1);
        cairo_paint(contexts.back());
        cairo_set_line_cap(contexts.back(), CAIRO_LINE_CAP_ROUND);
        cairo_set_operator(contexts.back(), CAIRO_OPERATOR_SOURCE);
    }
    offset = 0;
    while (whiteboard::ReadGraphicRecord(payload.data() + offset, payload.size() - offset, record, used)) {
        offset += used;
        std::string bytes;
        modp_b64_decode(record.points, bytes);
        const float* f = reinterpret_cast<const float*>(bytes.data());
        const size_t n = bytes.size() / 8;
        cairo_t* cr = contexts[record.pageId - 1];
        cairo_set_source_rgba(cr, 0x20 / 255.0, 0x40 / 255.0, 0xc0 / 255.0, 1);
        cairo_set_line_width(cr, record.brush * zoom);
        strokePath(cr, f, n, zoom);
    }
    for (cairo_surface_t* s : surfaces) cairo_surface_flush(s);
    const auto peerDone = Clock::now();
    const size_t peerBytes = heapBytes() - peerBefore;
    // One page's strokes (already decoded, as the board holds them) stroked
    // again onto its surface, as a page shown anew.
    std::vector<std::vector<std::vector<float>>> pagePoints(22);
    offset = 0;
    while (whiteboard::ReadGraphicRecord(payload.data() + offset, payload.size() - offset, record, used)) {
        offset += used;
        if (record.pageId < 2 || record.pageId > 21) continue;
        std::string bytes;
        modp_b64_decode(record.points, bytes);
        const float* f = reinterpret_cast<const float*>(bytes.data());
        pagePoints[record.pageId].emplace_back(f, f + bytes.size() / 4);
    }
    std::vector<double> peerPages;
    for (int page = 2; page <= 21; ++page) {
        const auto at = Clock::now();
        cairo_t* cr = contexts[page - 1];
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgba(cr, 0x20 / 255.0, 0x40 / 255.0, 0xc0 / 255.0, 1);
        cairo_set_line_width(cr, 4 * zoom);
        for (const std::vector<float>& f : pagePoints[page]) strokePath(cr, f.data(), f.size() / 2, zoom);
        cairo_surface_flush(surfaces[page - 1]);
        peerPages.push_back(ms(Clock::now() - at));
    }
    for (size_t k = 0; k < surfaces.size(); ++k) {
        cairo_destroy(contexts[k]);
        cairo_surface_destroy(surfaces[k]);
    }

    const double total = ms(done - start), peer = ms(peerDone - peerStart);
    std::printf(
        "join 1280x720, %d pages x %d strokes x %d points (%.1f MiB of 'badg'): decoded and added %.0f ms, "
        "then the batch end on the main thread %.0f ms beside the channel thread's end of the batch "
        "%.0f ms; total %.0f ms\n",
        kPages, kStrokes, kPoints, payload.size() / 1048576.0, ms(decoded - start), ms(ended - decoded),
        ms(backgroundDone - decoded), total);
    std::printf("join: plain Cairo decoding and stroking the same strokes onto %d surfaces: %.0f ms\n",
                kPages, peer);
    std::printf("join: whiteboard / Cairo = %.2f; goal under 1 s: %s; main thread held %.0f ms\n",
                total / peer, total < 1000 ? "met" : "goal missed", ms(ended - decoded));
    const double mib = 1048576.0;
    std::printf(
        "memory: the %d-page board holds %.1f MiB (page pixels %.1f MiB, the rest strokes); plain Cairo's %d "
        "surfaces %.1f MiB\n",
        kPages, boardBytes / mib, pixelBytes / mib, kPages, peerBytes / mib);
    std::printf("memory: whiteboard / Cairo = %.2f; goal under 0.25: %s\n",
                static_cast<double>(boardBytes) / static_cast<double>(peerBytes),
                boardBytes * 4 < peerBytes ? "met" : "goal missed");
    const double shown = percentile(switches, 0.5), peerPage = percentile(peerPages, 0.5);
    std::printf(
        "show a page: drawn whole from its %d strokes and handed to the drawer: median %.1f ms (max %.1f); "
        "plain Cairo stroking one page's strokes: median %.1f ms\n",
        kStrokes, shown, percentile(switches, 1.0), peerPage);
    std::printf("show a page: whiteboard / Cairo = %.2f; goal under 100 ms: %s\n", shown / peerPage,
                shown < 100 ? "met" : "goal missed");
}

}  // namespace

int main() {
    benchDrag();
    benchJoin();
    return 0;
}
