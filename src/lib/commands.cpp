/*
 * Carries out the page's two commands. handle_command matches the exact command name and reads
 * each argument through bridge. On a read error it rejects the call with that error; otherwise it
 * runs notify or set_badge and resolves with null. Both actions drop shell failures, so a resolved
 * call does not prove the notification or overlay appeared. Any other command returns false and is
 * left unanswered here.
 */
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
    // A null pointer clears the overlay: count 0 or -3 clears it, while 1 and 99 show the same
    // dot.
    ignore_failure(window.set_overlay_icon(icon ? &*icon : nullptr));
}

}  // namespace tolvane

namespace tolvane {

bool handle_command(shell::AppHandle& app, bridge::CommandCall& call) {
    if (call.command == "notify") {
        // Title is read before body; the first failed read rejects the call, and true is returned
        // because the call has been answered.
        Result<std::string> title = bridge::read_command_argument<std::string>(call, "title");
        if (!title) {
            bridge::reject_with(call, title.error());
            return true;
        }
        Result<std::string> body = bridge::read_command_argument<std::string>(call, "body");
        if (!body) {
            bridge::reject_with(call, body.error());
            return true;
        }
        notify(app, *title, *body);
        call.resolve(nullptr);
        return true;
    }
    if (call.command == "set_badge") {
        // The window is the calling web view's own, never an argument.
        std::shared_ptr<shell::WebviewWindow> window = app.webview_window(call.window_label);
        // The window label must also equal the web view label, so a web view whose label differs
        // from its window's is refused.
        if (!window || call.window_label != call.webview_label) {
            call.reject("current webview is not a webview window");
            return true;
        }
        Result<std::int64_t> count = bridge::read_command_argument<std::int64_t>(call, "count");
        if (!count) {
            bridge::reject_with(call, count.error());
            return true;
        }
        set_badge(*window, *count);
        call.resolve(nullptr);
        return true;
    }
    return false;
}

}  // namespace tolvane
