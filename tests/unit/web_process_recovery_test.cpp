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
    WebProcessRecovery with_page, without_page, posted;
    // A page a form produced comes back by its address, never by a reload
    // that would send the form again; so within the same bound.
    EXPECT_EQ(posted.on_process_ended(t0, true, true), Step::load_page_address);
    EXPECT_EQ(posted.on_process_ended(t0 + 1s, true, false), Step::reload);
    EXPECT_EQ(posted.on_process_ended(t0 + 2s, true, true), Step::load_page_address);
    EXPECT_EQ(posted.on_process_ended(t0 + 3s, true, true), Step::load_stopped_page);
    // Before any page, there is no form to speak of.
    EXPECT_EQ(WebProcessRecovery().on_process_ended(t0, false, true), Step::load_start_page);
    EXPECT_EQ(with_page.on_process_ended(t0, true, false), Step::reload);
    EXPECT_EQ(without_page.on_process_ended(t0, false, false), Step::load_start_page);
    // A second end while coming back is answered too.
    EXPECT_EQ(without_page.on_process_ended(t0 + 10ms, false, false), Step::load_start_page);
    EXPECT_FALSE(with_page.stopped());
}

TEST(WebProcessRecovery, APageThatKeepsEndingItsProcessIsStopped) {
    WebProcessRecovery r;
    for (std::size_t i = 0; i < WebProcessRecovery::kMaxReloads; ++i)
        EXPECT_EQ(r.on_process_ended(t0 + i * 500ms, true, false), Step::reload) << i;
    EXPECT_EQ(r.on_process_ended(t0 + 2s, true, false), Step::load_stopped_page);
    EXPECT_TRUE(r.stopped());
    // Ended again on the stopped page (from outside): the stopped page again,
    // however much later.
    r.on_page_committed(true);
    EXPECT_EQ(r.on_process_ended(t0 + 1h, true, false), Step::load_stopped_page);
    EXPECT_TRUE(r.stopped());
}

TEST(WebProcessRecovery, EndsFurtherApartThanThePeriodAreAllReloaded) {
    WebProcessRecovery r;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(r.on_process_ended(t0 + i * (WebProcessRecovery::kPeriod / 3 + 1s), true, false),
                  Step::reload)
            << i;
    // Three within the period, the fourth one just inside it: stopped.
    WebProcessRecovery tight;
    for (auto at : {0s, 1s, 2s}) EXPECT_EQ(tight.on_process_ended(t0 + at, true, false), Step::reload);
    EXPECT_EQ(tight.on_process_ended(t0 + WebProcessRecovery::kPeriod - 1s, true, false),
              Step::load_stopped_page);
}

TEST(WebProcessRecovery, TheUsersRequestStartsTheReloadsAfresh) {
    WebProcessRecovery r;
    for (auto at : {0s, 1s, 2s, 3s}) (void)r.on_process_ended(t0 + at, true, false);
    ASSERT_TRUE(r.stopped());
    r.on_user_request();
    EXPECT_FALSE(r.stopped());
    for (auto at : {4s, 5s, 6s}) EXPECT_EQ(r.on_process_ended(t0 + at, true, false), Step::reload);
    EXPECT_EQ(r.on_process_ended(t0 + 7s, true, false), Step::load_stopped_page);
}

TEST(WebProcessRecovery, LeavingTheStoppedPageDoesNotGiveTheReloadsBack) {
    WebProcessRecovery r;
    for (auto at : {0s, 1s, 2s, 3s}) (void)r.on_process_ended(t0 + at, true, false);
    r.on_page_committed(true);
    EXPECT_TRUE(r.stopped());
    // Back in history to the page that ended its process: no longer on the
    // stopped page, but its next end stops it at once.
    r.on_page_committed(false);
    EXPECT_FALSE(r.stopped());
    EXPECT_EQ(r.on_process_ended(t0 + 4s, true, false), Step::load_stopped_page);
    EXPECT_TRUE(r.stopped());
}

TEST(UserReload, ChoosesByTheWindowsState) {
    using R = UserReload;
    struct Case {
        bool stopped, has_page, responsive, from_post;
        R want;
    } cases[] = {
        {false, true, true, false, R::reload},
        {false, true, true, true, R::ask_before_resending},
        // No page of its own: the start page, whatever the last answer was.
        {true, true, true, false, R::load_start_page},
        {true, true, true, true, R::load_start_page},
        {false, false, true, false, R::load_start_page},
        // A web process that does not answer is ended first, on any page.
        {false, true, false, false, R::end_process_then_load_start_page},
        {false, true, false, true, R::end_process_then_load_start_page},
        {true, true, false, false, R::end_process_then_load_start_page},
        {false, false, false, false, R::end_process_then_load_start_page},
    };
    for (const Case& c : cases)
        EXPECT_EQ(user_reload_step(c.stopped, c.has_page, c.responsive, c.from_post), c.want)
            << c.stopped << c.has_page << c.responsive << c.from_post;
}
