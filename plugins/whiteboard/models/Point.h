#pragma once

namespace whiteboard {
namespace models {

// A stroke point: refer units in a stroke's points, view pixels in its zoomed points.
struct Point {
    double x = 0;
    double y = 0;
};

}  // namespace models
}  // namespace whiteboard
