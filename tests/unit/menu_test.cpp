/*
 * Drives handle_menu_event against a recording app and checks what reaches the stored zoom factor,
 * the main web view and the opener. Zoom steps are exact 0.1 sums clamped to [0.5, 2.0] and reset
 * to 1.0. "reload", "help" and "go:<path>" have fixed effects, and any other identifier, a missing
 * window or a missing web view does nothing. The last test fixes the quoting that
 * quote_script_string applies to text placed inside a script literal.
 */
#include "menu.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "build_config.hpp"

namespace {

using tolvane::Result;

// Recording app with a Zoom state registered, whose main window's zoom hook checks that the Zoom
// mutex is held while the web view is given the new factor.
class FakeApp : public tolvane::testing::RecordingApp {
public:
    FakeApp() {
        auto zoom = std::make_shared<tolvane::Zoom>();
        manage(zoom);
        main->on_zoom = [z = zoom.get()] {
            // Asked from another thread: a second try_lock by the owner is undefined.
            const bool free = std::async(std::launch::async, [z] {
                                  // A failed try_lock from the helper thread means the menu
                                  // handler still holds the lock; on success it is released at
                                  // once so the handler is not blocked.
                                  if (!z->m.try_lock()) return false;
                                  z->m.unlock();
                                  return true;
                              }).get();
            // A free lock here means the web view was told the factor after, or without, locking
            // the stored state.
            EXPECT_FALSE(free) << "zoom lock not held while the web view is told";
        };
    }
    double factor() { return state<tolvane::Zoom>()->factor; }
};

// Exact doubles: every step is checked for the unrounded IEEE sum.
void expect_sequence(FakeApp& app, const char* id, const std::vector<double>& expected) {
    // Each id sends one event, and after it both the stored factor and the last value handed to
    // the web view must equal the next expected double exactly.
    for (double want : expected) {
        tolvane::handle_menu_event(app, id);
        EXPECT_EQ(app.factor(), want) << id;
        EXPECT_EQ(app.main->zooms.back(), want) << id;
    }
}

// Starting at 1.0, each zoom_in adds 0.1 without rounding, so errors build up: 1.1, then
// 1.2000000000000002 and so on. After 1.9000000000000008 the next sum passes 2.0 and is clamped to
// 2.0, and a further zoom_in stays there.
TEST(MenuZoom, StepsAddUpUnroundedAndClampAtTheBounds) {
    FakeApp in;
    expect_sequence(
        in, "zoom_in",
        {1.1, 1.2000000000000002, 1.3000000000000003, 1.4000000000000004, 1.5000000000000004,
         1.6000000000000005, 1.7000000000000006, 1.8000000000000007, 1.9000000000000008, 2.0, 2.0});
    // From the clamped 2.0, 2.0 - 0.1 gives 1.9 and 1.9 - 0.1 gives 1.7999999999999998.
    expect_sequence(in, "zoom_out", {1.9, 1.7999999999999998});
    tolvane::handle_menu_event(in, "zoom_reset");
    EXPECT_EQ(in.factor(), 1.0);
    EXPECT_EQ(in.main->zooms.back(), 1.0);

    FakeApp out;
    // From 1.0 downward, 0.5000000000000001 - 0.1 falls below 0.5, so it is clamped to exactly 0.5
    // and stays there.
    expect_sequence(out, "zoom_out",
                    {0.9, 0.8, 0.7000000000000001, 0.6000000000000001, 0.5000000000000001, 0.5, 0.5});
}

// The web view refuses every zoom, yet the stored factor still advances and each attempted value
// is still handed over.
TEST(MenuZoom, StoredFactorSurvivesARefusingWebView) {
    FakeApp app;
    app.main->fail = true;
    tolvane::handle_menu_event(app, "zoom_in");
    tolvane::handle_menu_event(app, "zoom_in");
    EXPECT_EQ(app.factor(), 1.2000000000000002);
    EXPECT_EQ(app.main->zooms, (std::vector<double>{1.1, 1.2000000000000002}));
}

// "reload" runs a script in the page, while "help" opens the documentation address through the app
// and runs no script.
TEST(MenuEvents, FixedIdentifiers) {
    FakeApp app;
    tolvane::handle_menu_event(app, "reload");
    tolvane::handle_menu_event(app, "help");
    EXPECT_EQ(app.main->scripts, std::vector<std::string>{"location.reload()"});
    EXPECT_EQ(app.opened, std::vector<std::string>{tolvane::config::kDocsUrl});
    // Fails if the configured documentation address changes.
    EXPECT_EQ(std::string(tolvane::config::kDocsUrl), "https://panel.tolvane.example/dokumantasyon");
}

TEST(MenuEvents, NearMissesAndMissingWindowDoNothing) {
    // Matching is exact and case-sensitive: trailing or leading spaces, other casing, "go" without
    // its colon and bare prefixes are all ignored.
    const char* ignored[] = {"Help", "help ", "RELOAD", "zoom_in ", "Zoom_reset", "go",
                             "g",    "",      "Go:/x",  " go:/x",   "zoom",       "zoom_"};
    FakeApp app;
    for (const char* id : ignored) tolvane::handle_menu_event(app, id);
    EXPECT_TRUE(app.main->scripts.empty());
    EXPECT_TRUE(app.main->zooms.empty());
    EXPECT_TRUE(app.opened.empty());
    EXPECT_EQ(app.factor(), 1.0);

    const char* all[] = {"help", "reload", "zoom_in", "zoom_out", "zoom_reset", "go:/x"};
    FakeApp no_view;
    // A window that has no web view.
    no_view.main->webview = false;
    FakeApp no_window;
    // The window object is kept here so its records can still be read after the app no longer has
    // a main window.
    auto orphan = no_window.main;
    no_window.main = nullptr;
    for (const char* id : all) {
        tolvane::handle_menu_event(no_view, id);
        tolvane::handle_menu_event(no_window, id);
    }
    EXPECT_TRUE(no_view.opened.empty());
    EXPECT_TRUE(no_view.main->scripts.empty());
    EXPECT_TRUE(no_view.main->zooms.empty());
    EXPECT_TRUE(no_window.opened.empty());
    EXPECT_TRUE(orphan->scripts.empty());
    // Zoom events with no window leave the stored factor unchanged as well.
    EXPECT_EQ(no_window.factor(), 1.0);
}

// The text after "go:" is quoted and handed to the page's navigation hook when one exists,
// otherwise to location.assign. An empty path still produces a script, with an empty string.
TEST(MenuEvents, GoHandsThePathToTheHookOrNavigates) {
    FakeApp app;
    tolvane::handle_menu_event(app, "go:/hastalar?id=4");
    tolvane::handle_menu_event(app, "go:");
    ASSERT_EQ(app.main->scripts.size(), 2U);
    EXPECT_EQ(app.main->scripts[0],
              "window.__tolvaneNavigate ? window.__tolvaneNavigate(\"/hastalar?id=4\") : "
              "location.assign(\"/hastalar?id=4\")");
    EXPECT_EQ(app.main->scripts[1],
              "window.__tolvaneNavigate ? window.__tolvaneNavigate(\"\") : location.assign(\"\")");
}

TEST(QuoteScriptString, EscapesExactlyWhatCouldBreakOrHideInTheLiteral) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"/a b'c", "\"/a b'c\""},  // space and single quote unchanged
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"\t\r\n", "\"\\t\\r\\n\""},
        {"\0"s + "1", "\"\\u{0}1\""},                  // never \0 before a digit
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},  // Cc
        {"\xC2\x85", "\"\\u{85}\""},                   // C1 control
        {"a\xC2\xA0"
         "b",
         "\"a\\u{a0}b\""},                                       // Zs other than space
        {"\xE2\x80\xA8\xE2\x80\xA9", "\"\\u{2028}\\u{2029}\""},  // Zl, Zp
        {"\xE2\x80\x8B\xC2\xAD", "\"\\u{200b}\\u{ad}\""},        // Cf
        {"\xEF\xBB\xBF", "\"\\u{feff}\""},                       // Cf (BOM)
        {"\xEE\x80\x80", "\"\\u{e000}\""},                       // Co
        {"\xF0\xB0\x80\x80"
         "x",
         "\"\xF0\xB0\x80\x80x\""},               // assigned CJK ext G
        {"\xCD\xB8", "\"\\u{378}\""},            // Cn
        {"e\xCC\x81", "\"e\\u{301}\""},          // Mn, a combining mark
        {"\xE2\x83\x9D", "\"\\u{20dd}\""},       // Me
        {"\xEF\xBE\x9E", "\"\\u{ff9e}\""},       // Other_Grapheme_Extend (Lm)
        {"\xE0\xA6\xBE", "\"\\u{9be}\""},        // Other_Grapheme_Extend (Mc)
        {"\xE0\xA6\x83", "\"\xE0\xA6\x83\""},    // Mc, not extending
        {"\xF3\xA0\x80\xA0", "\"\\u{e0020}\""},  // tag space
        {"\xC5\x9Fi\xC5\x9Fli \xC3\xA7"
         "ay",
         "\"\xC5\x9Fi\xC5\x9Fli \xC3\xA7"
         "ay\""},                                      // şişli çay
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji copied
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},  // stray byte
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(tolvane::quote_script_string(input), expected) << input;
    }
}

}  // namespace
