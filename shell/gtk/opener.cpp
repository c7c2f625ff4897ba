#include "opener.hpp"

#include <string>

#include "opener_policy.hpp"
#include "renderer_probe.hpp"

namespace tolvane::gtk {

Result<void> open_with_default_handler(std::string_view address, GAppLaunchContext* context) {
    if (!may_open_externally(address)) {
        return Error{"Refused", "only web, mail and telephone addresses are opened"};
    }
    const std::string uri(address);
    // What this process told its web view runtime is not the launched
    // program's business (a browser built on the same runtime would read it).
    GAppLaunchContext* own = nullptr;
    if (const char* variable = shell::compositing_variable_set_here()) {
        if (context == nullptr) context = own = g_app_launch_context_new();
        g_app_launch_context_unsetenv(context, variable);
    }
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error) != FALSE;
    if (own != nullptr) g_object_unref(own);
    if (!launched) {
        Error failure{"Io", error != nullptr ? error->message : "no handler"};
        g_clear_error(&error);
        return failure;
    }
    return success();
}

}  // namespace tolvane::gtk
