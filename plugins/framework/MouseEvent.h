#pragma once

// The pointer event a view receives and sends as 'mous': 48 bytes, host byte
// order, positions and movements in device pixels.

#include <cstddef>
#include <cstdint>

enum MouseEventType : int32_t {
    MouseEventDown = 0,
    MouseEventUp = 1,
    MouseEventMove = 2,     // no button held
    MouseEventDragged = 3,  // a button held
    MouseEventEnter = 4,
    MouseEventExit = 5,
};

struct MouseEvent {
    int32_t type;
    uint8_t padding[4];
    double x;
    double y;
    double movementX;
    double movementY;
    double reserved;
};

static_assert(sizeof(MouseEvent) == 48, "MouseEvent is a wire format");
static_assert(offsetof(MouseEvent, x) == 8 && offsetof(MouseEvent, reserved) == 40, "MouseEvent layout");
