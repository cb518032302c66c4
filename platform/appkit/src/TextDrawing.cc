/*
 * Measures, wraps and draws text with Cairo. Measuring and drawing select their font through the
 * same helper, so wrapped lines keep their measured widths when drawn at the same size and weight.
 * Each entry point selects the font anew, because the measuring context is shared and keeps the
 * last one used.
 */
#include "TextDrawing.h"

namespace appkit {
namespace {

void selectFont(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// A context for measuring only.
cairo_t* measuring() {
    // One pixel is enough, since nothing is drawn here; surface and context are made once and
    // kept.
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    return cr;
}

double widthIn(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

}  // namespace

double TextWidth(const std::string& text, double size, bool bold) {
    cairo_t* cr = measuring();
    selectFont(cr, size, bold);
    return widthIn(cr, text);
}

std::vector<std::string> WrapText(const std::string& text, double size, bool bold, double width) {
    cairo_t* cr = measuring();
    selectFont(cr, size, bold);
    std::vector<std::string> lines;
    size_t start = 0;
    // Runs at least once, so empty text gives one empty line, and "a\n" gives "a" and an empty
    // line.
    do {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string paragraph = text.substr(start, end - start);
        std::string line;
        size_t at = 0;
        while (at <= paragraph.size()) {
            size_t space = paragraph.find(' ', at);
            if (space == std::string::npos) space = paragraph.size();
            const std::string word = paragraph.substr(at, space - at);
            const std::string longer = line.empty() ? word : line + " " + word;
            // An empty line takes the next word whatever its width, so an overlong word is neither
            // split nor preceded by a blank line it caused.
            if (!line.empty() && widthIn(cr, longer) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
            // Steps past the space; after the last word this exceeds the paragraph's size and ends
            // the loop.
            at = space + 1;
        }
        lines.push_back(line);
        start = end + 1;
    } while (start <= text.size());
    return lines;
}

void DrawText(cairo_t* cr, const std::string& text, double size, bool bold, double x, double top) {
    selectFont(cr, size, bold);
    // A sans-serif face has its baseline about four fifths of the size down.
    cairo_move_to(cr, x, top + size * 0.8);
    cairo_show_text(cr, text.c_str());
}

}  // namespace appkit
