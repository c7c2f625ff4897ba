#include "services.hpp"

#include <gdk/gdkx.h>

#include <memory>
#include <optional>

#include "gtk_window.hpp"
#include "keeper_window_gtk.hpp"
#include "single_instance.hpp"

namespace tolvane::shell {

Service single_instance_service(const SecondStartCallback& callback) {
    auto guard = std::make_shared<std::optional<InstanceGuard>>();
    Service s;
    s.name = "single-instance";
    s.setup = [guard, callback](App& app) -> Result<void> {
        InstanceGuardOptions options;
        options.identifier = app.context().settings.identifier;
        // GTK has consumed DESKTOP_STARTUP_ID by now; it kept the value.
        if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) {
            if (const char* id = gdk_x11_display_get_startup_notification_id(display))
                options.startup_id = id;
        }
        App* a = &app;
        *guard = acquire_instance_guard(
            options,
            [a, callback](std::vector<std::string> args, std::string cwd, std::string startup_id) {
                // Someone started the program to see it: a window whose
                // page kept ending its web process starts afresh.
                for (auto& [label, window] : a->impl().windows) window->leave_stopped_page();
                a->impl().pending_startup_id = std::move(startup_id);
                callback(*a, std::move(args), std::move(cwd));
                a->impl().pending_startup_id.clear();
            },
            // A later start has nothing of its own to save before it ends.
            [] {});
        return success();
    };
    // Released last of all: after the Exit event, the socket is removed while
    // the lock is still held, so a newer instance's socket is never touched.
    s.release = [guard](App&) {
        if (*guard) release_instance_guard(**guard);
    };
    return s;
}

Service window_state_service(const std::string& file_name, RememberFlags flags) {
    auto keeper = std::make_shared<std::optional<WindowStateKeeper>>();
    Service s;
    s.name = "window-state";
    s.setup = [keeper, file_name, flags](App& app) -> Result<void> {
        *keeper = load_window_states(app.context().settings.identifier, file_name, flags);
        return success();
    };
    s.on_window_created = [keeper](App& app, std::string_view label) {
        auto window = std::static_pointer_cast<GtkWebviewWindow>(app.webview_window(label));
        if (*keeper && window && window->gtk_window())
            attach_window_state_keeper(**keeper, window->gtk_window(), std::string(label));
    };
    s.on_exit = [keeper](App&) {
        if (*keeper) ignore_failure(save_window_states_at_exit(**keeper));
    };
    return s;
}

Service notification_service() {
    Service s;
    s.name = "notification";
    return s;
}

Service opener_service() {
    Service s;
    s.name = "opener";
    return s;
}

}  // namespace tolvane::shell
