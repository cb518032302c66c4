#pragma once

// The text form of stroke points on the channel: base64 (standard alphabet,
// "=" padding) of the points as little-endian float32 pairs (x, y).

#include <string>
#include <vector>

#include "plugins/whiteboard/models/Point.h"
#include "quartz/CoreGraphics.h"

// Standard base64, 4 x ceil(length / 3) characters, no line breaks.
void EncodeBase64(const void* data, unsigned long length, std::string& out);
// Lenient: unknown characters count as 0 and nothing is rejected; "-" and "."
// read as "+", "_" and "," as "/". `out` is malloc'ed (the caller frees it);
// an empty text gives a null buffer and length 0.
void DecodeBase64(const std::string& text, void*& out, unsigned long* outLength);

void PointsToString(const std::vector<const whiteboard::models::Point*>& points, std::string& out);
// One point per whole 8-byte group; a trailing partial group is dropped.
std::vector<CGPoint> StringToCGPoints(const std::string& text);
// Writes 2 x points.size() floats into out.
void PointsToFloatBuffer(const std::vector<const whiteboard::models::Point*>& points, float* out);
