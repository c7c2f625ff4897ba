// Operations the application handle offers the program's handlers.
#include <gio/gio.h>

#include "app.hpp"

namespace tolvane::shell {

Result<void> App::open_with_default_handler(std::string_view address) {
    std::string uri(address);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        Error e{"Io", error ? error->message : "cannot open"};
        g_clear_error(&error);
        return e;
    }
    return success();
}

Result<void> App::show_desktop_notification(std::string_view, std::string_view) {
    return success();
}

}  // namespace tolvane::shell
