// Shows one notification per (title, body) argument pair, then runs the main
// loop until the bus has answered every call. Prints, per call, whether it
// returned with the work still pending (it must never wait for the bus).
#include <glib.h>

#include <cstdio>

#include "notifications.hpp"

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        auto result = tolvane::gtk::show_desktop_notification(argv[i], argv[i + 1]);
        std::printf("%s pending=%zu\n", result ? "returned" : result.error().kind.c_str(),
                    tolvane::gtk::notifications_in_flight());
    }
    std::fflush(stdout);
    bool expired = false;
    const guint timer = g_timeout_add_seconds(
        30,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (tolvane::gtk::notifications_in_flight() > 0 && !expired) {
        g_main_context_iteration(nullptr, TRUE);
    }
    if (!expired) g_source_remove(timer);
    std::printf("%s\n", expired ? "stuck" : "done");
    return expired ? 1 : 0;
}
