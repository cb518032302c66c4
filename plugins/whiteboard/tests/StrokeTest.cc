#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/whiteboard/models/Graffiti.h"
#include "plugins/whiteboard/tests/RecordingContext.h"

using whiteboard::models::Graffiti;

namespace {

// Points (10k, k^2), k = 0..n-1.
void fill(Graffiti& g, size_t n) {
    for (size_t k = 0; k < n; ++k) g.addPoint(CGPointMake(10.0 * k, double(k * k)));
}

std::string op(const char* name, std::initializer_list<double> v) {
    std::ostringstream text;
    text << name;
    for (double d : v) text << ' ' << d;
    return text.str();
}

TEST(Graffiti, FullPathIsCurvesEveryThreePointsThenLines) {
    using V = std::vector<std::string>;
    {
        Graffiti g;
        fill(g, 4);
        RecordingContext c;
        g.drawInContext(&c, 1.0);
        EXPECT_EQ(c.path(), (V{"move 0 0", "line 0 0", "line 10 1", "line 20 4", "line 30 9", "stroke"}));
    }
    {
        // One curve from z0 with controls z1, z2 to mid(z3, z4), then lines back to z3 and on to z4.
        Graffiti g;
        fill(g, 5);
        RecordingContext c;
        g.drawInContext(&c, 1.0);
        EXPECT_EQ(c.path(), (V{"move 0 0", "curve 10 1 20 4 35 12.5", "move 35 12.5", "line 30 9",
                               "line 40 16", "stroke"}));
    }
    {
        // Zoom 2 doubles every coordinate and the width.
        Graffiti g;
        fill(g, 8);
        RecordingContext c;
        g.drawInContext(&c, 2.0);
        EXPECT_EQ(c.ops.front(), "width 10");
        EXPECT_EQ(c.path(), (V{"move 0 0", "curve 20 2 40 8 70 25", "move 70 25", "curve 80 32 100 50 130 85",
                               "move 130 85", "line 120 72", "line 140 98", "stroke"}));
    }
    // Counts for 2 to 11 points: a curve for every step of three while five or more remain.
    for (size_t n = 2; n <= 11; ++n) {
        Graffiti g;
        fill(g, n);
        RecordingContext c;
        g.drawInContext(&c, 1.0);
        size_t curves = 0, lines = 0, moves = 0;
        for (const std::string& s : c.path()) {
            curves += s.rfind("curve", 0) == 0;
            lines += s.rfind("line", 0) == 0;
            moves += s.rfind("move", 0) == 0;
        }
        const size_t expectCurves = n >= 5 ? (n - 2) / 3 : 0;
        EXPECT_EQ(curves, expectCurves) << n;
        EXPECT_EQ(moves, 1 + expectCurves) << n;
        EXPECT_EQ(lines, n - 3 * expectCurves) << n;
        EXPECT_EQ(c.path().back(), "stroke") << n;
    }
    {
        Graffiti g;
        fill(g, 1);
        RecordingContext c;
        g.drawInContext(&c, 1.0);
        EXPECT_TRUE(c.path().empty());
    }
}

TEST(Graffiti, QuickDrawDrawsEachSegmentOnceAsItsFifthPointArrives) {
    Graffiti g;
    std::vector<std::string> drawn;
    for (size_t n = 1; n <= 12; ++n) {
        g.addPoint(CGPointMake(10.0 * (n - 1), double((n - 1) * (n - 1))));
        RecordingContext c;
        const bool result = g.drawInContextQuickly(&c, 1.0);
        EXPECT_EQ(result, n == 2 || n == 5 || n == 8 || n == 11) << n;
        if (n == 2) {
            EXPECT_TRUE(c.path().empty());
        } else if (n == 5) {
            EXPECT_EQ(c.path(), (std::vector<std::string>{"move 0 0", "curve 10 1 20 4 35 12.5", "stroke"}));
        } else if (n == 8) {
            EXPECT_EQ(c.path(),
                      (std::vector<std::string>{"move 35 12.5", "curve 40 16 50 25 65 42.5", "stroke"}));
        } else if (!result) {
            EXPECT_TRUE(c.ops.empty()) << n;
        }
    }
    EXPECT_FALSE(g.drawInContextQuickly(nullptr, 1.0));

    // The tail at release: from the last curve's end through the last points.
    RecordingContext c;
    EXPECT_TRUE(g.appendTails(&c, 1.0));
    EXPECT_EQ(c.path(),
              (std::vector<std::string>{"move 0 0", op("move", {(90 + 100) * 0.5, (81 + 100) * 0.5}),
                                        "line 90 81", "line 100 100", "line 110 121", "stroke"}));
}

TEST(Graffiti, HitTest) {
    const struct {
        double x, y;
        bool hit;
    } twoPoints[] = {
        {0, 9.9, true},  {40, -9.9, true}, {0, 10, false},
        {-10, 0, false}, {20, 0, false},  // on the segment halfway: the line is not tested
        {49.9, 0, true},
    };
    Graffiti g;  // brush 5 at zoom 1: threshold 10
    g.addPoint(CGPointMake(0, 0));
    g.addPoint(CGPointMake(40, 0));
    for (const auto& c : twoPoints) EXPECT_EQ(g.hitTest(CGPointMake(c.x, c.y)), c.hit) << c.x << "," << c.y;

    // Zoomed at 0.5 before any other redraw: threshold 2 x 5 x 0.5 = 5, on the zoomed points.
    RecordingContext rc;
    g.drawInContext(&rc, 0.5);
    EXPECT_TRUE(g.hitTest(CGPointMake(20, 4.9)));
    EXPECT_FALSE(g.hitTest(CGPointMake(20, 5)));
    EXPECT_FALSE(g.hitTest(CGPointMake(40, 0)));

    // A curve segment: the sampled quadratic heads toward C2 and never reaches E.
    Graffiti curve;
    curve.setBrush(1);  // threshold 2
    for (CGPoint p : {CGPointMake(0, 0), CGPointMake(0, 100), CGPointMake(100, 100), CGPointMake(100, 0),
                      CGPointMake(100, 0)})
        curve.addPoint(p);
    // H(t) = (100t, 100t) here, while the drawn cubic passes B(0.5) = (50, 75).
    EXPECT_TRUE(curve.hitTest(CGPointMake(50, 50.5)));
    EXPECT_FALSE(curve.hitTest(CGPointMake(50, 75)));
    // H(1) = C2 is not sampled, E only as a last point.
    EXPECT_FALSE(curve.hitTest(CGPointMake(100, 100)));
    EXPECT_TRUE(curve.hitTest(CGPointMake(100, 1)));
    Graffiti one;
    one.addPoint(CGPointMake(0, 0));
    EXPECT_FALSE(one.hitTest(CGPointMake(0, 0)));
}

TEST(Graffiti, ColourWordRoundTrip) {
    Graffiti g;
    g.setRgba(0xff88ffff);
    EXPECT_EQ(g.red(), 1.0);
    EXPECT_EQ(g.green(), double(float(0x88) / 255.0f));
    EXPECT_EQ(g.blue(), 1.0);
    EXPECT_EQ(g.alpha(), 1.0);
    EXPECT_EQ(g.rgba(), 0xff88ffffu);
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned word = b << 24 | (255 - b) << 16 | b << 8 | (b ^ 0x5A);
        g.setRgba(word);
        EXPECT_EQ(g.rgba(), word) << b;
    }
    Graffiti fresh;
    EXPECT_EQ(fresh.rgba(), 0xff88ffffu);
    EXPECT_EQ(fresh.brush(), 5);
}

}  // namespace
