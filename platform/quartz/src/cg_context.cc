// Bitmap contexts over Cairo image surfaces.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cg_objects.h"

namespace {

struct GState {
    double fill[4] = {0, 0, 0, 1};
    double stroke[4] = {0, 0, 0, 1};
    double alpha = 1;
    CGInterpolationQuality interpolation = kCGInterpolationDefault;
};

cairo_operator_t cairoOperator(CGBlendMode mode) {
    switch (mode) {
        case kCGBlendModeMultiply:
            return CAIRO_OPERATOR_MULTIPLY;
        case kCGBlendModeScreen:
            return CAIRO_OPERATOR_SCREEN;
        case kCGBlendModeClear:
            return CAIRO_OPERATOR_CLEAR;
        case kCGBlendModeCopy:
            return CAIRO_OPERATOR_SOURCE;
        case kCGBlendModeSourceIn:
            return CAIRO_OPERATOR_IN;
        case kCGBlendModeSourceOut:
            return CAIRO_OPERATOR_OUT;
        case kCGBlendModeSourceAtop:
            return CAIRO_OPERATOR_ATOP;
        case kCGBlendModeDestinationOver:
            return CAIRO_OPERATOR_DEST_OVER;
        case kCGBlendModeDestinationIn:
            return CAIRO_OPERATOR_DEST_IN;
        case kCGBlendModeDestinationOut:
            return CAIRO_OPERATOR_DEST_OUT;
        case kCGBlendModeDestinationAtop:
            return CAIRO_OPERATOR_DEST_ATOP;
        case kCGBlendModeXOR:
            return CAIRO_OPERATOR_XOR;
        default:
            return CAIRO_OPERATOR_OVER;
    }
}

}  // namespace

struct CGContext : QuartzObject<kQuartzContext> {
    ~CGContext() override {
        if (cr != nullptr) cairo_destroy(cr);
        if (surface != nullptr) cairo_surface_destroy(surface);
        if (mirror != nullptr) CFRelease(mirror);
        if (ownsData) std::free(data);
        quartzRelease(space);
    }

    // Before drawing: take in what the owner may have written into the data.
    void beginDraw() {
        if (!handedOut || data == nullptr) return;
        handedOut = false;
        if (direct) {
            cairo_surface_mark_dirty(surface);
            return;
        }
        uint8_t* shadow = cairo_image_surface_get_data(surface);
        const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
        for (size_t y = 0; y < height; ++y)
            rowToCairo(layout, static_cast<uint8_t*>(data) + y * bytesPerRow, shadow + y * stride, width);
        cairo_surface_mark_dirty(surface);
    }
    // After drawing inside the user-space box (x0, y0)-(x1, y1): only the
    // rows it touches are converted back into the owner's data.
    void endDraw(double x0, double y0, double x1, double y1) {
        double top = HUGE_VAL, bottom = -HUGE_VAL;
        const double xs[2] = {x0, x1}, ys[2] = {y0, y1};
        for (double x : xs)
            for (double y : ys) {
                double dx = x, dy = y;
                cairo_user_to_device(cr, &dx, &dy);
                top = std::min(top, dy), bottom = std::max(bottom, dy);
            }
        if (!(top <= bottom)) return endDraw();
        const double h = static_cast<double>(height);
        const size_t first = static_cast<size_t>(std::clamp(std::floor(top) - 1, 0.0, h));
        const size_t last = static_cast<size_t>(std::clamp(std::ceil(bottom) + 1, 0.0, h));
        if (first >= last) return;
        if (dirtyTop >= dirtyBottom) dirtyTop = first, dirtyBottom = last;
        dirtyTop = std::min(dirtyTop, first), dirtyBottom = std::max(dirtyBottom, last);
    }
    void endDraw() { dirtyTop = 0, dirtyBottom = height; }

    // The context's own copy in its layout, made on first need with every
    // row still to bring in, and no longer shared with an image: an image
    // keeps the bytes it was made with.
    void ownMirror() {
        const size_t length = bytesPerRow * height;
        if (mirror == nullptr) {
            mirror = CFDataCreateMutable(nullptr, static_cast<CFIndex>(length));
            CFDataSetLength(mirror, static_cast<CFIndex>(length));
            dirtyTop = 0, dirtyBottom = height;
        } else if (CFGetRetainCount(mirror) > 1) {
            CFMutableDataRef copy = CFDataCreateMutable(nullptr, static_cast<CFIndex>(length));
            CFDataSetLength(copy, static_cast<CFIndex>(length));
            std::memcpy(CFDataGetMutableBytePtr(copy), CFDataGetBytePtr(mirror), length);
            CFRelease(mirror);
            mirror = copy;
        }
        data = CFDataGetMutableBytePtr(mirror);
    }

    // Brings the owner's data up to date with what was drawn.
    void syncData() {
        cairo_surface_flush(surface);
        // Memory its owner can reach may be written between any two draws.
        if (exposed) handedOut = true;
        if (direct || data == nullptr || dirtyTop >= dirtyBottom) return;
        // The owner's pointer stays put once it has it (exposed).
        if (mirror != nullptr && !exposed) ownMirror();
        const uint8_t* shadow = cairo_image_surface_get_data(surface);
        const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
        for (size_t y = dirtyTop; y < dirtyBottom; ++y)
            rowFromCairo(layout, shadow + y * stride, static_cast<uint8_t*>(data) + y * bytesPerRow, width);
        dirtyTop = dirtyBottom = 0;
    }

    void setSource(const double c[4]) {
        const double a = c[3] * gstate.back().alpha;
        cairo_set_source_rgba(cr, c[0], c[1], c[2], a);
    }

    // The owner's memory, or memory of the context's own: allocated for a
    // layout Cairo draws in place (ownsData), else the mirror's bytes. Null
    // while the drawing surface is the only copy (an owned layout Cairo
    // cannot draw in place, of which no image was made and whose data nobody
    // asked for yet).
    void* data = nullptr;
    bool ownsData = false;
    // The own copy of a layout Cairo cannot draw in place, kept current row
    // by row; images made of the context share it until the next drawing
    // changes it (copy on write), so a snapshot costs no copy.
    CFMutableDataRef mirror = nullptr;
    size_t width = 0, height = 0, bytesPerRow = 0;
    CGBitmapInfo bitmapInfo = 0;
    PixelLayout layout = PixelLayout::Unsupported;
    CGColorSpaceRef space = nullptr;
    bool direct = false;                   // Cairo draws into data itself
    size_t dirtyTop = 0, dirtyBottom = 0;  // rows of the shadow not yet in data
    bool handedOut = true;                 // data may have been written by its owner since the last draw
    bool exposed = false;  // the owner holds the data pointer (its own memory, or asked for it)
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::vector<GState> gstate{GState()};
};

namespace {
CGContext* ctx(CGContextRef c) { return quartzCast<CGContext>(c, kQuartzContext); }
bool finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}
bool finiteRect(const CGRect& r) { return finite({r.origin.x, r.origin.y, r.size.width, r.size.height}); }
// The context with its path replaced by the rectangle; null, and nothing
// changed, for no context or a rectangle that is not finite.
CGContext* rectPath(CGContextRef context, const CGRect& r) {
    CGContext* c = ctx(context);
    if (c == nullptr || !finiteRect(r)) return nullptr;
    cairo_new_path(c->cr);
    cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    return c;
}
}  // namespace

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo) {
    const PixelLayout layout = pixelLayoutOf(bitsPerComponent, 32, bitmapInfo);
    if (layout == PixelLayout::Unsupported || layout == PixelLayout::BGRAStraight ||
        layout == PixelLayout::RGBAStraight)
        return nullptr;
    if (width == 0 || height == 0 || width > 32767 || height > 32767) return nullptr;
    if (bytesPerRow == 0 && data == nullptr) bytesPerRow = width * 4;
    if (bytesPerRow < width * 4) return nullptr;
    auto* c = new CGContext();
    c->width = width, c->height = height, c->bytesPerRow = bytesPerRow;
    c->bitmapInfo = bitmapInfo;
    c->layout = layout;
    c->space = space != nullptr ? CGColorSpaceRetain(space) : CGColorSpaceCreateDeviceRGB();
    c->direct = (layout == PixelLayout::BGRAPremul || layout == PixelLayout::BGRX) && bytesPerRow % 4 == 0;
    if (data != nullptr) {
        c->exposed = true;
    } else if (c->direct) {
        data = std::calloc(height, bytesPerRow);
        if (data == nullptr) {
            delete c;
            return nullptr;
        }
        c->ownsData = true;
    }
    // Otherwise the drawing surface holds the only copy of the pixels until
    // someone asks for the data (CGBitmapContextGetData).
    c->data = data;
    c->handedOut = data != nullptr;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (c->direct) {
        c->surface = cairo_image_surface_create_for_data(
            static_cast<unsigned char*>(data),
            layout == PixelLayout::BGRX ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h,
            static_cast<int>(bytesPerRow));
    } else {
        c->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    }
    if (cairo_surface_status(c->surface) != CAIRO_STATUS_SUCCESS) {
        delete c;
        return nullptr;
    }
    c->cr = cairo_create(c->surface);
    // User space: origin bottom left, y up; memory row 0 is the top row.
    cairo_translate(c->cr, 0, static_cast<double>(height));
    cairo_scale(c->cr, 1, -1);
    cairo_set_line_width(c->cr, 1.0);
    cairo_set_line_cap(c->cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(c->cr, CAIRO_LINE_JOIN_MITER);
    return c;
}

void* CGBitmapContextGetData(CGContextRef context) {
    CGContext* c = ctx(context);
    if (c == nullptr) return nullptr;
    // The owner may write into it from now on: no image may share it.
    if (!c->direct && !c->exposed) c->ownMirror();
    c->exposed = true;
    c->syncData();
    return c->data;
}
size_t CGBitmapContextGetWidth(CGContextRef context) { return ctx(context) ? ctx(context)->width : 0; }
size_t CGBitmapContextGetHeight(CGContextRef context) { return ctx(context) ? ctx(context)->height : 0; }
size_t CGBitmapContextGetBytesPerRow(CGContextRef context) {
    return ctx(context) ? ctx(context)->bytesPerRow : 0;
}
CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef context) {
    return ctx(context) ? ctx(context)->bitmapInfo : 0;
}

CGImageRef CGBitmapContextCreateImage(CGContextRef context) {
    CGContext* c = ctx(context);
    if (c == nullptr) return nullptr;
    CFDataRef bytes;
    if (!c->direct && !c->exposed) {
        // The mirror itself, brought up to date: no copy until the next drawing.
        if (c->mirror == nullptr) c->ownMirror();
        c->syncData();
        bytes = static_cast<CFDataRef>(CFRetain(c->mirror));
    } else {
        // Memory that its owner (or Cairo) writes: one copy, held as
        // immutable data that CGDataProviderCopyData can share.
        c->syncData();
        bytes = CFDataCreate(nullptr, static_cast<const UInt8*>(c->data),
                             static_cast<CFIndex>(c->bytesPerRow * c->height));
    }
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(bytes);
    CFRelease(bytes);
    CGImageRef image = CGImageCreate(c->width, c->height, 8, 32, c->bytesPerRow, c->space, c->bitmapInfo,
                                     provider, nullptr, true, kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);
    return image;
}

CGContextRef CGContextRetain(CGContextRef context) {
    quartzRetain(context);
    return context;
}
void CGContextRelease(CGContextRef context) { quartzRelease(context); }
void CGContextFlush(CGContextRef context) {
    if (CGContext* c = ctx(context)) c->syncData();
}

void CGContextSaveGState(CGContextRef context) {
    if (CGContext* c = ctx(context)) {
        cairo_save(c->cr);
        c->gstate.push_back(c->gstate.back());
    }
}
void CGContextRestoreGState(CGContextRef context) {
    CGContext* c = ctx(context);
    if (c == nullptr || c->gstate.size() < 2) return;
    cairo_restore(c->cr);
    c->gstate.pop_back();
}

void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty) {
    if (CGContext* c = ctx(context); c && finite({tx, ty})) cairo_translate(c->cr, tx, ty);
}
void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy) {
    // A zero or non-finite scale would put Cairo into its sticky error state.
    if (CGContext* c = ctx(context); c && finite({sx, sy}) && sx != 0 && sy != 0) cairo_scale(c->cr, sx, sy);
}
void CGContextRotateCTM(CGContextRef context, CGFloat angle) {
    if (CGContext* c = ctx(context); c && finite({angle})) cairo_rotate(c->cr, angle);
}
void CGContextConcatCTM(CGContextRef context, CGAffineTransform t) {
    CGContext* c = ctx(context);
    if (c == nullptr || !finite({t.a, t.b, t.c, t.d, t.tx, t.ty}) || t.a * t.d - t.b * t.c == 0) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(c->cr, &m);
}
CGAffineTransform CGContextGetCTM(CGContextRef context) {
    CGAffineTransform t = {1, 0, 0, 1, 0, 0};
    if (CGContext* c = ctx(context)) {
        cairo_matrix_t m;
        cairo_get_matrix(c->cr, &m);
        t = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    }
    return t;
}

static double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

void CGContextSetRGBFillColor(CGContextRef context, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (CGContext* c = ctx(context)) {
        double* f = c->gstate.back().fill;
        f[0] = unit(r), f[1] = unit(g), f[2] = unit(b), f[3] = unit(a);
    }
}
void CGContextSetRGBStrokeColor(CGContextRef context, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (CGContext* c = ctx(context)) {
        double* s = c->gstate.back().stroke;
        s[0] = unit(r), s[1] = unit(g), s[2] = unit(b), s[3] = unit(a);
    }
}
void CGContextSetAlpha(CGContextRef context, CGFloat alpha) {
    if (CGContext* c = ctx(context)) c->gstate.back().alpha = unit(alpha);
}
void CGContextSetBlendMode(CGContextRef context, CGBlendMode mode) {
    if (CGContext* c = ctx(context)) cairo_set_operator(c->cr, cairoOperator(mode));
}
void CGContextSetLineWidth(CGContextRef context, CGFloat width) {
    if (CGContext* c = ctx(context); c && finite({width}) && width >= 0) cairo_set_line_width(c->cr, width);
}
void CGContextSetLineCap(CGContextRef context, CGLineCap cap) {
    if (CGContext* c = ctx(context))
        cairo_set_line_cap(c->cr, cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                                  : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                            : CAIRO_LINE_CAP_BUTT);
}
void CGContextSetLineJoin(CGContextRef context, CGLineJoin join) {
    if (CGContext* c = ctx(context))
        cairo_set_line_join(c->cr, join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                   : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                              : CAIRO_LINE_JOIN_MITER);
}
void CGContextSetShouldAntialias(CGContextRef context, bool shouldAntialias) {
    if (CGContext* c = ctx(context))
        cairo_set_antialias(c->cr, shouldAntialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}
void CGContextSetInterpolationQuality(CGContextRef context, CGInterpolationQuality quality) {
    if (CGContext* c = ctx(context)) c->gstate.back().interpolation = quality;
}

void CGContextBeginPath(CGContextRef context) {
    if (CGContext* c = ctx(context)) cairo_new_path(c->cr);
}
void CGContextMoveToPoint(CGContextRef context, CGFloat x, CGFloat y) {
    if (CGContext* c = ctx(context); c && finite({x, y})) cairo_move_to(c->cr, x, y);
}
void CGContextAddLineToPoint(CGContextRef context, CGFloat x, CGFloat y) {
    if (CGContext* c = ctx(context); c && finite({x, y})) cairo_line_to(c->cr, x, y);
}
void CGContextAddCurveToPoint(CGContextRef context, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat x,
                              CGFloat y) {
    if (CGContext* c = ctx(context); c && finite({x1, y1, x2, y2, x, y}))
        cairo_curve_to(c->cr, x1, y1, x2, y2, x, y);
}
void CGContextAddQuadCurveToPoint(CGContextRef context, CGFloat cx, CGFloat cy, CGFloat x, CGFloat y) {
    CGContext* c = ctx(context);
    if (c == nullptr || !finite({cx, cy, x, y})) return;
    double x0 = x, y0 = y;
    if (cairo_has_current_point(c->cr)) cairo_get_current_point(c->cr, &x0, &y0);
    cairo_curve_to(c->cr, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x + 2.0 / 3.0 * (cx - x),
                   y + 2.0 / 3.0 * (cy - y), x, y);
}
void CGContextAddRect(CGContextRef context, CGRect r) {
    if (CGContext* c = ctx(context); c && finiteRect(r))
        cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
}
void CGContextAddEllipseInRect(CGContextRef context, CGRect r) {
    CGContext* c = ctx(context);
    if (c == nullptr || !finiteRect(r) || r.size.width == 0 || r.size.height == 0) return;
    cairo_save(c->cr);
    cairo_translate(c->cr, r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    cairo_scale(c->cr, r.size.width / 2, r.size.height / 2);
    cairo_new_sub_path(c->cr);
    cairo_arc(c->cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(c->cr);
    cairo_restore(c->cr);
}
void CGContextClosePath(CGContextRef context) {
    if (CGContext* c = ctx(context)) cairo_close_path(c->cr);
}
bool CGContextIsPathEmpty(CGContextRef context) {
    CGContext* c = ctx(context);
    if (c == nullptr) return true;
    cairo_path_t* path = cairo_copy_path(c->cr);
    bool empty = path->num_data == 0;
    cairo_path_destroy(path);
    return empty;
}

void CGContextDrawPath(CGContextRef context, CGPathDrawingMode mode) {
    CGContext* c = ctx(context);
    if (c == nullptr) return;
    c->beginDraw();
    const bool fill = mode == kCGPathFill || mode == kCGPathEOFill || mode == kCGPathFillStroke;
    const bool stroke = mode == kCGPathStroke || mode == kCGPathFillStroke;
    cairo_set_fill_rule(c->cr, mode == kCGPathEOFill ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    double x0, y0, x1, y1;
    stroke ? cairo_stroke_extents(c->cr, &x0, &y0, &x1, &y1) : cairo_fill_extents(c->cr, &x0, &y0, &x1, &y1);
    if (fill) {
        c->setSource(c->gstate.back().fill);
        stroke ? cairo_fill_preserve(c->cr) : cairo_fill(c->cr);
    }
    if (stroke) {
        c->setSource(c->gstate.back().stroke);
        // The line width is a user-space length under the flipped matrix as well.
        if (cairo_get_line_width(c->cr) == 0) {
            // Width 0 is the thinnest line the bitmap shows: one device pixel.
            double dx = 1, dy = 0;
            cairo_device_to_user_distance(c->cr, &dx, &dy);
            cairo_save(c->cr);
            cairo_set_line_width(c->cr, std::hypot(dx, dy));
            cairo_stroke(c->cr);
            cairo_restore(c->cr);
        } else {
            cairo_stroke(c->cr);
        }
    }
    c->endDraw(x0, y0, x1, y1);
}
void CGContextStrokePath(CGContextRef context) { CGContextDrawPath(context, kCGPathStroke); }
void CGContextFillPath(CGContextRef context) { CGContextDrawPath(context, kCGPathFill); }

void CGContextClip(CGContextRef context) {
    if (CGContext* c = ctx(context)) cairo_clip(c->cr);
}
void CGContextClipToRect(CGContextRef context, CGRect r) {
    if (CGContext* c = rectPath(context, r)) cairo_clip(c->cr);
}

void CGContextFillRect(CGContextRef context, CGRect r) {
    if (rectPath(context, r) != nullptr) CGContextDrawPath(context, kCGPathFill);
}
void CGContextStrokeRect(CGContextRef context, CGRect r) {
    if (rectPath(context, r) != nullptr) CGContextDrawPath(context, kCGPathStroke);
}
void CGContextClearRect(CGContextRef context, CGRect r) {
    // The path is no part of what cairo_save keeps: set first, it is the one filled.
    CGContext* c = rectPath(context, r);
    if (c == nullptr) return;
    c->beginDraw();
    cairo_save(c->cr);
    cairo_set_operator(c->cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(c->cr);
    cairo_restore(c->cr);
    c->endDraw(r.origin.x, r.origin.y, r.origin.x + r.size.width, r.origin.y + r.size.height);
}

void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image) {
    CGContext* c = ctx(context);
    cairo_surface_t* source = quartzImageSurface(image);
    if (c == nullptr || source == nullptr || CGRectIsEmpty(rect) || !finiteRect(rect)) return;
    const double iw = static_cast<double>(CGImageGetWidth(image));
    const double ih = static_cast<double>(CGImageGetHeight(image));
    c->beginDraw();
    cairo_save(c->cr);
    cairo_new_path(c->cr);
    cairo_rectangle(c->cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(c->cr);
    // Image row 0 at the rectangle's top (its largest y).
    cairo_translate(c->cr, rect.origin.x, rect.origin.y + rect.size.height);
    cairo_scale(c->cr, rect.size.width / iw, -rect.size.height / ih);
    cairo_set_source_surface(c->cr, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(c->cr);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    const CGInterpolationQuality q = c->gstate.back().interpolation;
    cairo_pattern_set_filter(pattern, q == kCGInterpolationNone   ? CAIRO_FILTER_NEAREST
                                      : q == kCGInterpolationHigh ? CAIRO_FILTER_BEST
                                                                  : CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(c->cr, c->gstate.back().alpha);
    cairo_restore(c->cr);
    c->endDraw(rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width,
               rect.origin.y + rect.size.height);
}
