#pragma once

// Picture files for the tests of the image decoders and of what draws them,
// each in one colour (0xRRGGBB) and written a row at a time, so that a large
// picture costs the test little memory. Each returns the path it wrote.

#include <cstdint>
#include <string>

namespace vorn::testing {

// A PNG of w x h, R G B.
std::string writeSolidPng(const std::string& path, uint32_t w, uint32_t h, uint32_t rgb);
// A JPEG of w x h at quality 90.
std::string writeSolidJpeg(const std::string& path, uint32_t w, uint32_t h, uint32_t rgb);
// A TIFF of `pages` pages of w x h R G B A (alpha associated) whose pages all
// carry one deflate strip of the whole page: a few KiB on disk, w x h x 4
// bytes a page decoded.
std::string writeSolidTiff(const std::string& path, uint32_t w, uint32_t h, int pages, uint32_t rgb);
// A JPEG of a few hundred bytes whose frame header declares w x h pixels:
// a 16 x 16 picture with its header's size changed. Empty on failure.
std::string writeJpegDeclaring(const std::string& path, uint16_t w, uint16_t h);

}  // namespace vorn::testing
