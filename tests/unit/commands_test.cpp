/*
 * Tests two page actions against recording fakes. notify passes title and body to the app after
 * cutting them to 120 and 400 characters, and markup is kept as it is. set_badge puts one fixed
 * 64x64 RGBA dot on the window for a positive count and clears the overlay for any other count.
 */
#include "commands.hpp"
#include "fakes.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using tolvane::Result;

using BadgeWindow = tolvane::testing::RecordingWindow;

using NotifyApp = tolvane::testing::RecordingApp;

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(NotifyAction, CutsTitleAndBodyToTheirCharacterLimits) {
    // Each repeat is four bytes, so 121 repeats are 484 bytes. The expected 120 repeats (480
    // bytes) show that the cut counts whole characters, not bytes.
    const std::string grin = "\xF0\x9F\x98\x80";
    NotifyApp app;
    tolvane::notify(app, repeat("a", 130), repeat("b", 400));
    tolvane::notify(app, repeat(grin, 121), repeat("c", 401));
    tolvane::notify(app, "", "");
    // Tags and ampersands pass through untouched; nothing is escaped.
    tolvane::notify(app, "<b>Kalın</b> & co", "<i>x</i>");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {repeat("a", 120), repeat("b", 400)},
        {repeat(grin, 120), repeat("c", 400)},
        {"", ""},
        {"<b>Kalın</b> & co", "<i>x</i>"},
    };
    EXPECT_EQ(app.notifications, expected);
}

TEST(SetBadgeAction, PositiveCountsShowTheSameDotOthersClear) {
    BadgeWindow window;
    // The int64 extremes show that only the sign decides: min clears the overlay like -5 does, and
    // max shows the same dot as 1 and 3.
    const std::int64_t counts[] = {
        3, 1, 0, -5, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    for (auto c : counts) tolvane::set_badge(window, c);
    ASSERT_EQ(window.overlays.size(), 6U);
    ASSERT_TRUE(window.overlays[0]);
    EXPECT_EQ(window.overlays[0]->width, 64U);
    EXPECT_EQ(window.overlays[0]->height, 64U);
    // 64 * 64 pixels at 4 bytes each is 16384 bytes.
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
