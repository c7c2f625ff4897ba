// What a window does when its web process ends: it comes back on the page
// it had, or on the start page when no page had come yet. A page that keeps
// ending its web process gets a few such reloads; then the window stays on
// a stopped page, which runs and loads nothing that could end it again,
// until the user asks for a page.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace tolvane {

enum class RecoveryStep {
    reload,  // the page the window had
    // The address of the page the window had, where a form's POST produced
    // the page: a reload would send the form once more.
    load_page_address,
    load_start_page,    // no page had come yet
    load_stopped_page,  // the reloads ran out, or the stopped page's own process ended
};

// What F5 or Ctrl+R does.
enum class UserReload {
    reload,
    // The page came from a form: the user says first whether to send it again.
    ask_before_resending,
    // The window has no page of its own: the start page checks the panel again.
    load_start_page,
    // A web process that does not answer would never carry out a reload.
    end_process_then_load_start_page,
};

// `stopped`: the window is on its stopped page; `has_page`: a page had come;
// `responsive`: the engine holds the web process to be answering;
// `page_from_post`: the page was the answer to a form's POST.
UserReload user_reload_step(bool stopped, bool has_page, bool responsive, bool page_from_post);

class WebProcessRecovery {
public:
    using Clock = std::chrono::steady_clock;
    // Reloads allowed within `kPeriod`; the next end within it stops them.
    static constexpr std::size_t kMaxReloads = 3;
    static constexpr Clock::duration kPeriod = std::chrono::minutes(10);

    // `has_page`: a page had come (committed) in the window;
    // `page_from_post`: it was the answer to a form's POST.
    RecoveryStep on_process_ended(Clock::time_point now, bool has_page, bool page_from_post);
    // A page came in the window; `stopped_page` when it is the stopped page.
    void on_page_committed(bool stopped_page);
    // The user asked for a page (a reload key, a later start): the reloads
    // start afresh.
    void on_user_request();
    // The window was put on the stopped page and is still there.
    bool stopped() const { return stopped_; }

private:
    std::deque<Clock::time_point> reloads_;
    bool stopped_ = false;
};

}  // namespace tolvane
