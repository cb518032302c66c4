/*
 * Turns drawing calls into comparable text: the overrides that take numbers go through add(),
 * which appends one entry to ops, and path() returns a filtered copy for tests to compare.
 */
#pragma once

// An ImagingContext that records the path operations it is given, one text
// per call ("move 1 2", "curve 1 2 3 4 5 6", "line 1 2", "stroke", "width 5",
// "stroke-color ..."), and draws nothing.

#include <sstream>
#include <string>
#include <vector>

#include "plugins/whiteboard/ImagingContext.h"

class RecordingContext : public ImagingContext {
public:
    // In call order and not cleared between draws, so a second draw into the same context appends
    // to the first.
    std::vector<std::string> ops;
    // Only the path operations, without pen settings.
    std::vector<std::string> path() const {
        std::vector<std::string> out;
        // rfind with position 0 matches only at the start, so "width 10" is dropped while "move 0
        // 0" stays.
        for (const std::string& op : ops)
            if (op.rfind("width", 0) != 0 && op.rfind("stroke-color", 0) != 0) out.push_back(op);
        return out;
    }

    void setLineWidth(double w) override { add("width", {w}); }
    void setStrokeColor(double r, double g, double b, double a) override {
        add("stroke-color", {r, g, b, a});
    }
    void setFillColor(double r, double g, double b, double a) override { add("fill-color", {r, g, b, a}); }
    void moveToPoint(double x, double y) override { add("move", {x, y}); }
    void addLineToPoint(double x, double y) override { add("line", {x, y}); }
    void addCurveToPoint(double a, double b, double c, double d, double x, double y) override {
        add("curve", {a, b, c, d, x, y});
    }
    void strokePath() override { ops.push_back("stroke"); }
    void fillRect(CGRect r) override { add("fill", {r.origin.x, r.origin.y, r.size.width, r.size.height}); }
    // The image itself is not recorded, so different images drawn into equal rectangles give equal
    // entries.
    void drawImage(CGImage*, CGRect r) override {
        add("image", {r.origin.x, r.origin.y, r.size.width, r.size.height});
    }

private:
    void add(const char* name, std::initializer_list<double> values) {
        std::ostringstream text;
        text << name;
        // Default stream formatting keeps six significant digits: 10.0 becomes "10", 12.5 stays
        // "12.5".
        for (double v : values) text << ' ' << v;
        ops.push_back(text.str());
    }
};
