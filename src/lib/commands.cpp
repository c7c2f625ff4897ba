#include "commands.hpp"

#include <optional>

#include "badge.hpp"
#include "png.hpp"
#include "text.hpp"

namespace tolvane {

void notify(shell::AppHandle& app, std::string_view title, std::string_view body) {
    ignore_failure(app.show_desktop_notification(truncate_chars(title, kNotifyTitleMax),
                                                 truncate_chars(body, kNotifyBodyMax)));
}

void set_badge(shell::WebviewWindow& window, std::int64_t count) {
    // Decoded on each positive count: 16 KiB of pixels, rarely asked for.
    std::optional<shell::RgbaImage> icon;
    if (count > 0) {
        auto decoded = decode_png_rgba(badge_icon_png());
        if (decoded) icon = std::move(*decoded);  // a picture that does not decode clears
    }
    ignore_failure(window.set_overlay_icon(icon ? &*icon : nullptr));
}

}  // namespace tolvane
