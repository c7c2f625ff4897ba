#include "menu.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "build_config.hpp"

namespace tolvane {

namespace {

// Characters outside the combining-mark categories that still extend a
// grapheme (Other_Grapheme_Extend of Unicode 15, the version of the GLib
// tables on this platform). GLib has no Grapheme_Extend query, so it is
// Mn + Me from GLib plus this list.
constexpr std::array<std::pair<gunichar, gunichar>, 21> kOtherGraphemeExtend{{
    {0x09BE, 0x09BE},   {0x09D7, 0x09D7},   {0x0B3E, 0x0B3E},   {0x0B57, 0x0B57},   {0x0BBE, 0x0BBE},
    {0x0BD7, 0x0BD7},   {0x0CC2, 0x0CC2},   {0x0CD5, 0x0CD6},   {0x0D3E, 0x0D3E},   {0x0D57, 0x0D57},
    {0x0DCF, 0x0DCF},   {0x0DDF, 0x0DDF},   {0x1B35, 0x1B35},   {0x200C, 0x200C},   {0x302E, 0x302F},
    {0xFF9E, 0xFF9F},   {0x1133E, 0x1133E}, {0x11357, 0x11357}, {0x114B0, 0x114B0}, {0x114BD, 0x114BD},
    {0x115AF, 0x115AF},
}};
constexpr std::array<std::pair<gunichar, gunichar>, 4> kOtherGraphemeExtendAstral{{
    {0x11930, 0x11930},
    {0x1D165, 0x1D165},
    {0x1D16E, 0x1D172},
    {0xE0020, 0xE007F},
}};

bool in_ranges(gunichar c, const auto& ranges) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [c](const auto& r) { return c >= r.first && c <= r.second; });
}

bool is_grapheme_extend(gunichar c) {
    const GUnicodeType t = g_unichar_type(c);
    return t == G_UNICODE_NON_SPACING_MARK || t == G_UNICODE_ENCLOSING_MARK ||
           in_ranges(c, kOtherGraphemeExtend) || in_ranges(c, kOtherGraphemeExtendAstral);
}

bool is_printable(gunichar c) {
    switch (g_unichar_type(c)) {
        case G_UNICODE_CONTROL:
        case G_UNICODE_FORMAT:
        case G_UNICODE_SURROGATE:
        case G_UNICODE_PRIVATE_USE:
        case G_UNICODE_UNASSIGNED:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
            return false;
        case G_UNICODE_SPACE_SEPARATOR:
            return c == ' ';
        default:
            return true;
    }
}

void append_hex_escape(std::string& out, gunichar c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    out += buf;
}

void set_zoom(shell::WebviewWindow& window, Zoom& zoom, double factor) {
    // Held until the web view has been told, so the stored factor and the
    // last one the web view received always agree.
    std::lock_guard lock(zoom.m);
    zoom.factor = factor;
    ignore_failure(window.set_zoom(factor));
}

void step_zoom(shell::WebviewWindow& window, Zoom& zoom, double delta) {
    std::lock_guard lock(zoom.m);
    // Steps add up unrounded; the lower bound is applied before the upper.
    double v = zoom.factor + delta;
    v = std::max(kZoomMin, v);
    v = std::min(kZoomMax, v);
    zoom.factor = v;
    ignore_failure(window.set_zoom(v));
}

}  // namespace

std::string quote_script_string(std::string_view text) {
    std::string out = "\"";
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        // GLib's validator reports an embedded NUL as a broken sequence.
        const gunichar c = *p == '\0' ? 0 : g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            // Menu identifiers are UTF-8 text; a stray byte still must not
            // break the literal, so it stands as U+FFFD.
            out += "\xEF\xBF\xBD";
            ++p;
            continue;
        }
        const auto len = static_cast<std::size_t>(g_utf8_next_char(p) - p);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            // "\0" followed by a digit would be read as another character
            // (or refused in strict code), so NUL takes the long form too.
            case 0:
                out += "\\u{0}";
                break;
            default:
                if (!is_printable(c) || is_grapheme_extend(c)) {
                    append_hex_escape(out, c);
                } else {
                    out.append(p, len);
                }
        }
        p += len;
    }
    out += '"';
    return out;
}

std::string go_script(std::string_view path) {
    const std::string q = quote_script_string(path);
    return "window.__tolvaneNavigate ? window.__tolvaneNavigate(" + q + ") : location.assign(" + q + ")";
}

void handle_menu_event(shell::AppHandle& app, std::string_view id) {
    auto window = app.webview_window("main");
    if (!window || !window->has_webview()) return;
    Zoom* zoom = app.state<Zoom>();

    if (id == "help") {
        ignore_failure(app.open_with_default_handler(config::kDocsUrl));
    } else if (id == "reload") {
        ignore_failure(window->eval_script("location.reload()"));
    } else if (id == "zoom_in" || id == "zoom_out" || id == "zoom_reset") {
        if (zoom == nullptr) return;  // registered at start-up; nothing to act on otherwise
        if (id == "zoom_in")
            step_zoom(*window, *zoom, kZoomStep);
        else if (id == "zoom_out")
            step_zoom(*window, *zoom, -kZoomStep);
        else
            set_zoom(*window, *zoom, 1.0);
    } else if (id.size() >= 3 && id.substr(0, 3) == "go:") {
        ignore_failure(window->eval_script(go_script(id.substr(3))));
    }
}

}  // namespace tolvane
