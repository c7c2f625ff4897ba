#include "commands.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using tolvane::Result;

class BadgeWindow : public tolvane::shell::WebviewWindow {
public:
    std::vector<std::optional<tolvane::shell::RgbaImage>> overlays;

    std::string label() const override { return "main"; }
    bool has_webview() const override { return true; }
    Result<void> eval_script(std::string_view) override { return {}; }
    Result<void> set_zoom(double) override { return {}; }
    Result<void> set_overlay_icon(const tolvane::shell::RgbaImage* icon) override {
        overlays.push_back(icon ? std::optional(*icon) : std::nullopt);
        return tolvane::Error{"Window", "no icon"};  // dropped by set_badge
    }
    Result<bool> is_minimized() override { return false; }
    Result<bool> is_visible() override { return true; }
    Result<void> unminimize() override { return {}; }
    Result<void> show() override { return {}; }
    Result<void> hide() override { return {}; }
    Result<void> set_focus() override { return {}; }
};

class NotifyApp : public tolvane::shell::AppHandle {
public:
    std::vector<std::pair<std::string, std::string>> shown;
    std::shared_ptr<tolvane::shell::WebviewWindow> webview_window(std::string_view) override {
        return nullptr;
    }
    Result<void> open_with_default_handler(std::string_view) override { return {}; }
    Result<void> show_desktop_notification(std::string_view t, std::string_view b) override {
        shown.emplace_back(t, b);
        return tolvane::Error{"Io", "no executable path"};
    }
};

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(NotifyAction, CutsTitleAndBodyToTheirCharacterLimits) {
    const std::string grin = "\xF0\x9F\x98\x80";
    NotifyApp app;
    tolvane::notify(app, repeat("a", 130), repeat("b", 400));
    tolvane::notify(app, repeat(grin, 121), repeat("c", 401));
    tolvane::notify(app, "", "");
    tolvane::notify(app, "<b>Kalın</b> & co", "<i>x</i>");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {repeat("a", 120), repeat("b", 400)},
        {repeat(grin, 120), repeat("c", 400)},
        {"", ""},
        {"<b>Kalın</b> & co", "<i>x</i>"},
    };
    EXPECT_EQ(app.shown, expected);
}

TEST(SetBadgeAction, PositiveCountsShowTheSameDotOthersClear) {
    BadgeWindow window;
    const std::int64_t counts[] = {3, 1, 0, -5, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};
    for (auto c : counts) tolvane::set_badge(window, c);
    ASSERT_EQ(window.overlays.size(), 6U);
    ASSERT_TRUE(window.overlays[0]);
    EXPECT_EQ(window.overlays[0]->width, 64U);
    EXPECT_EQ(window.overlays[0]->height, 64U);
    EXPECT_EQ(window.overlays[0]->pixels.size(), 64U * 64U * 4U);
    ASSERT_TRUE(window.overlays[1]);
    EXPECT_EQ(window.overlays[1]->pixels, window.overlays[0]->pixels);
    EXPECT_FALSE(window.overlays[2]);
    EXPECT_FALSE(window.overlays[3]);
    EXPECT_FALSE(window.overlays[4]);
    ASSERT_TRUE(window.overlays[5]);
    EXPECT_EQ(window.overlays[5]->pixels, window.overlays[0]->pixels);
}

}  // namespace
