// What a window does when its web process ends: it comes back on the page
// it had, or on the start page when no page had come yet. A page that keeps
// ending its web process gets a few such reloads; then the window stays on
// an empty page, which runs nothing that could end it again, until the
// user asks for a page.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace tolvane {

enum class RecoveryStep {
    reload,           // the page the window had
    load_start_page,  // no page had come yet
    load_empty_page,  // the reloads ran out, or the empty page's own process ended
};

class WebProcessRecovery {
public:
    using Clock = std::chrono::steady_clock;
    // Reloads allowed within `kPeriod`; the next end within it stops them.
    static constexpr std::size_t kMaxReloads = 3;
    static constexpr Clock::duration kPeriod = std::chrono::minutes(10);

    // `has_page`: a page had come (committed) in the window.
    RecoveryStep on_process_ended(Clock::time_point now, bool has_page);
    // A page came in the window; `empty_page` when it is the empty page.
    void on_page_committed(bool empty_page);
    // The user asked for a page (a reload key, a later start): the reloads
    // start afresh.
    void on_user_request();
    // The window was put on the empty page and is still there.
    bool stopped() const { return stopped_; }

private:
    std::deque<Clock::time_point> reloads_;
    bool stopped_ = false;
};

}  // namespace tolvane
