// Window placement arithmetic, kept free of any display so it can be tested.
#pragma once

#include <cstdint>

namespace tolvane {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
struct Point {
    int x = 0, y = 0;
};

// Centres a window of the given inner size (logical pixels, raised to the
// minimum) on a work area given in physical pixels at `scale`. `frame_w` is
// the frame's added width and `frame_top` the height added above the client
// area, both physical. Returns the position in logical pixels; the window may
// overhang a work area that is too small.
Point center_window(double width, double height, double min_width, double min_height, double scale,
                    const Rect& work_area, int frame_w, int frame_top);

}  // namespace tolvane
