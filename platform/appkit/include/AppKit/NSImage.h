#pragma once

// Images read from PNG files, drawn with Cairo.

#include <cairo.h>

#include <string>

#include "AppKit/NSGeometry.h"
#include "AppKit/NSObject.h"
#include "AppKit/NSView.h"

class NSImage : public NSObject {
public:
    // The main bundle's resource `name`.png, read once and kept; null when missing.
    static NSImage* imageNamed(const std::string& name);
    // Null when the file is not a readable PNG.
    static NSImage* imageWithContentsOfFile(const std::string& path);
    ~NSImage() override;

    const std::string& name() const { return m_name; }
    NSSize size() const;
    cairo_surface_t* surface() const { return m_surface; }

    // Draws the part `fromRect` of the image (image coordinates, clipped to
    // the image), unscaled, with its bottom left corner at `point` of the
    // current context.
    void drawAtPoint(const NSPoint& point, const NSRect& fromRect, NSCompositingOperation op,
                     CGFloat fraction);

private:
    NSImage(cairo_surface_t* surface, const std::string& name) : m_surface(surface), m_name(name) {}
    cairo_surface_t* m_surface;
    std::string m_name;
};
