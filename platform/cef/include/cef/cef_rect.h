#pragma once

class CefRect {
public:
    CefRect() : x(0), y(0), width(0), height(0) {}
    CefRect(int x_, int y_, int width_, int height_) : x(x_), y(y_), width(width_), height(height_) {}
    bool operator==(const CefRect& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool IsEmpty() const { return width <= 0 || height <= 0; }

    int x;
    int y;
    int width;
    int height;
};
