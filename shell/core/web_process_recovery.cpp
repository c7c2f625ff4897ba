#include "web_process_recovery.hpp"

namespace tolvane {

RecoveryStep WebProcessRecovery::on_process_ended(Clock::time_point now, bool has_page) {
    // The empty page cannot end its own process: whoever ended it gets the
    // empty page again, never the page that had to be stopped.
    if (stopped_) return RecoveryStep::load_empty_page;
    while (!reloads_.empty() && now - reloads_.front() >= kPeriod) reloads_.pop_front();
    if (reloads_.size() >= kMaxReloads) {
        stopped_ = true;
        return RecoveryStep::load_empty_page;
    }
    reloads_.push_back(now);
    return has_page ? RecoveryStep::reload : RecoveryStep::load_start_page;
}

void WebProcessRecovery::on_page_committed(bool empty_page) {
    if (!empty_page) stopped_ = false;
}

void WebProcessRecovery::on_user_request() {
    reloads_.clear();
    stopped_ = false;
}

}  // namespace tolvane
