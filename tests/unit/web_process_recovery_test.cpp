#include <gtest/gtest.h>

#include "web_process_recovery.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using Step = RecoveryStep;
using Clock = WebProcessRecovery::Clock;

namespace {

const Clock::time_point t0{};

}  // namespace

TEST(WebProcessRecovery, ComesBackOnThePageItHadOrOnTheStartPage) {
    WebProcessRecovery with_page, without_page;
    EXPECT_EQ(with_page.on_process_ended(t0, true), Step::reload);
    EXPECT_EQ(without_page.on_process_ended(t0, false), Step::load_start_page);
    // A second end while coming back is answered too.
    EXPECT_EQ(without_page.on_process_ended(t0 + 10ms, false), Step::load_start_page);
    EXPECT_FALSE(with_page.stopped());
}

TEST(WebProcessRecovery, APageThatKeepsEndingItsProcessIsStoppedOnTheEmptyPage) {
    WebProcessRecovery r;
    for (std::size_t i = 0; i < WebProcessRecovery::kMaxReloads; ++i)
        EXPECT_EQ(r.on_process_ended(t0 + i * 500ms, true), Step::reload) << i;
    EXPECT_EQ(r.on_process_ended(t0 + 2s, true), Step::load_empty_page);
    EXPECT_TRUE(r.stopped());
    // Ended again on the empty page (from outside): the empty page again,
    // however much later.
    r.on_page_committed(true);
    EXPECT_EQ(r.on_process_ended(t0 + 1h, true), Step::load_empty_page);
    EXPECT_TRUE(r.stopped());
}

TEST(WebProcessRecovery, EndsFurtherApartThanThePeriodAreAllReloaded) {
    WebProcessRecovery r;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(r.on_process_ended(t0 + i * (WebProcessRecovery::kPeriod / 3 + 1s), true), Step::reload)
            << i;
    // Three within the period, the fourth one just inside it: stopped.
    WebProcessRecovery tight;
    for (auto at : {0s, 1s, 2s}) EXPECT_EQ(tight.on_process_ended(t0 + at, true), Step::reload);
    EXPECT_EQ(tight.on_process_ended(t0 + WebProcessRecovery::kPeriod - 1s, true), Step::load_empty_page);
}

TEST(WebProcessRecovery, TheUsersRequestStartsTheReloadsAfresh) {
    WebProcessRecovery r;
    for (auto at : {0s, 1s, 2s, 3s}) (void)r.on_process_ended(t0 + at, true);
    ASSERT_TRUE(r.stopped());
    r.on_user_request();
    EXPECT_FALSE(r.stopped());
    for (auto at : {4s, 5s, 6s}) EXPECT_EQ(r.on_process_ended(t0 + at, true), Step::reload);
    EXPECT_EQ(r.on_process_ended(t0 + 7s, true), Step::load_empty_page);
}

TEST(WebProcessRecovery, LeavingTheEmptyPageDoesNotGiveTheReloadsBack) {
    WebProcessRecovery r;
    for (auto at : {0s, 1s, 2s, 3s}) (void)r.on_process_ended(t0 + at, true);
    r.on_page_committed(true);
    EXPECT_TRUE(r.stopped());
    // Back in history to the page that ended its process: no longer on the
    // empty page, but its next end stops it at once.
    r.on_page_committed(false);
    EXPECT_FALSE(r.stopped());
    EXPECT_EQ(r.on_process_ended(t0 + 4s, true), Step::load_empty_page);
    EXPECT_TRUE(r.stopped());
}
