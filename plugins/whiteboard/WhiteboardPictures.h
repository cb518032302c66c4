#pragma once

// The pictures the peer names by path ('bgim', 'laim', 'cuim'), decoded for
// the view that shows them: at most at the size they are drawn at, so that
// what a file declares costs no more than the view can show.
//
// A background is drawn over the whole page: it is decoded reduced to cover
// the view, and refused when reaching that size would take more than 16
// times the pixels it gives (4 M pixels at least; JPEG reduces by up to 8 a
// side while it decodes). A laser or cursor picture is drawn at its own
// size: one larger than the view is refused. Refusals are logged; a file
// that cannot be read gives null without a log line.

#include <string>

#include "quartz/CoreGraphics.h"

enum class PictureUse { Background, Laser, Cursor };

// Null when the file cannot be read or the picture is refused; the caller
// releases what it gets.
CGImageRef CreatePictureForView(const std::string& path, PictureUse use, CGSize viewSize);
