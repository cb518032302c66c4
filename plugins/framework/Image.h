#pragma once

// The framework's pixel buffer: a reference-counted copy of one frame with its
// size, a process-wide id and its FrameFormat. Not changed after it is handed
// on, so readers on other threads need no lock.

#include <cstdint>

#include "plugins/framework/CheckedSize.h"
#include "plugins/framework/ReferCount.h"

enum FrameFormat : int32_t {
    FrameFormatRGBA = 0,  // R G B A, 4 bytes a pixel
    FrameFormatBGRA = 1,  // B G R A, 4 bytes a pixel
    FrameFormatI420 = 2,  // Y plane, then U and V at half width and height (rounded down)
};

// The bytes a frame of `format` needs at width x height: the Y plane and the
// U and V planes at half width and half height (rounded down) for I420, 4 a
// pixel for any other format. Invalid for a negative size.
CheckedSize FrameBytes(int32_t format, int32_t width, int32_t height);

class Image : public ReferCount {
public:
    // Count 1; size bytes, zero-filled, with `data` copied in when given. When
    // the allocation fails, data() is null and the sizes keep their values.
    Image(const uint8_t* data, int size, int width, int height, int type);
    ~Image() override;

    uint8_t* data() const { return m_data; }
    int size() const { return m_size; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int id() const { return m_id; }
    int type() const { return m_type; }

private:
    int32_t m_size;
    int32_t m_width;
    int32_t m_height;
    uint8_t* m_data;
    int32_t m_id;
    int32_t m_type;
};
