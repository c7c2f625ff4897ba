#include "web_process_recovery.hpp"

namespace tolvane {

RecoveryStep WebProcessRecovery::on_process_ended(Clock::time_point now, bool has_page, bool page_from_post) {
    // The stopped page cannot end its own process: whoever ended it gets the
    // stopped page again, never the page that had to be stopped.
    if (stopped_) return RecoveryStep::load_stopped_page;
    while (!reloads_.empty() && now - reloads_.front() >= kPeriod) reloads_.pop_front();
    if (reloads_.size() >= kMaxReloads) {
        stopped_ = true;
        return RecoveryStep::load_stopped_page;
    }
    reloads_.push_back(now);
    if (!has_page) return RecoveryStep::load_start_page;
    return page_from_post ? RecoveryStep::load_page_address : RecoveryStep::reload;
}

void WebProcessRecovery::on_page_committed(bool stopped_page) {
    if (!stopped_page) stopped_ = false;
}

void WebProcessRecovery::on_user_request() {
    reloads_.clear();
    stopped_ = false;
}

UserReload user_reload_step(bool stopped, bool has_page, bool responsive, bool page_from_post) {
    if (!responsive) return UserReload::end_process_then_load_start_page;
    if (stopped || !has_page) return UserReload::load_start_page;
    return page_from_post ? UserReload::ask_before_resending : UserReload::reload;
}

}  // namespace tolvane
