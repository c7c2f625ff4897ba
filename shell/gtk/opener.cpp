#include "opener.hpp"

#include <string>

#include "opener_policy.hpp"

namespace tolvane::gtk {

Result<void> open_with_default_handler(std::string_view address, GAppLaunchContext* context) {
    if (!may_open_externally(address)) {
        return Error{"Refused", "only web, mail and telephone addresses are opened"};
    }
    const std::string uri(address);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), context, &error)) {
        Error failure{"Io", error != nullptr ? error->message : "no handler"};
        g_clear_error(&error);
        return failure;
    }
    return success();
}

}  // namespace tolvane::gtk
