#pragma once

// Text for the layer's own views (buttons, alerts): Cairo's toy font
// interface with the desktop's sans-serif face, in the surface's top-left
// coordinates.

#include <cairo.h>

#include <string>
#include <vector>

namespace appkit {

// The advance of `text` at `size` points.
double TextWidth(const std::string& text, double size, bool bold);
// The lines `text` breaks into to fit `width` (at spaces; a word longer than
// the width stands on a line of its own; "\n" ends a line).
std::vector<std::string> WrapText(const std::string& text, double size, bool bold, double width);
// Draws `text` with the top of its em box at (x, top), in the current source.
void DrawText(cairo_t* cr, const std::string& text, double size, bool bold, double x, double top);

}  // namespace appkit
