// Operations the application handle offers the program's handlers.
#include "app.hpp"
#include "app_impl.hpp"
#include "notifications.hpp"
#include "opener.hpp"

namespace tolvane::shell {

// Returns success for a held address before anything is opened, so the caller cannot tell a queued
// open from a finished one.
Result<void> App::open_with_default_handler(std::string_view address) {
    if (impl_->held_opens != nullptr) {
        impl_->held_opens->emplace_back(address);
        return success();
    }
    return gtk::open_with_default_handler(address);
}

// Notifications pass straight through and are never held back.
Result<void> App::show_desktop_notification(std::string_view title, std::string_view body) {
    return gtk::show_desktop_notification(title, body);
}

}  // namespace tolvane::shell
