/*
 * Sizes the window in physical pixels, centres its outer frame on the work area, and converts the
 * corner back to logical pixels.
 */
#include "geometry.hpp"

#include <algorithm>
#include <cmath>

namespace tolvane {

Point center_window(double width, double height, double min_width, double min_height, double scale,
                    const Rect& work_area, int frame_w, int frame_top) {
    int inner_w = static_cast<int>(std::lround(std::max(width, min_width) * scale));
    int inner_h = static_cast<int>(std::lround(std::max(height, min_height) * scale));
    int outer_w = inner_w + frame_w;
    int outer_h = inner_h + frame_top;
    // Halves truncate toward zero, as integer division does.
    int x = work_area.x + (work_area.width - outer_w) / 2;
    int y = work_area.y + (work_area.height - outer_h) / 2;
    // Width 800 at scale 1.5 gives 1200, or 1216 with a frame of 16. On a 1920-wide area at x 0, x
    // is 352, then 234 logical after truncation.
    return {static_cast<int>(x / scale), static_cast<int>(y / scale)};
}

}  // namespace tolvane
