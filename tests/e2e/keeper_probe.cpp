// A plain GTK window with the window-state keeper attached, driven by a
// list of steps on the command line, for the window-state tests:
//   move X Y | resize W H | maximize | unmaximize | report | close
// Steps run one after another with a pause for the window manager; "report"
// prints the window's geometry as one JSON line. The exit save runs when the
// window is gone.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include <nlohmann/json.hpp>

#include "keeper_window_gtk.hpp"

namespace {

GtkWindow* window = nullptr;
std::deque<std::string> steps;

void report() {
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), &frame);
    const nlohmann::json line = {{"x", frame.x},
                                 {"y", frame.y},
                                 {"width", w},
                                 {"height", h},
                                 {"maximized", gtk_window_is_maximized(window) != FALSE},
                                 {"visible", gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE}};
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

int next_int() {
    const int v = std::atoi(steps.front().c_str());
    steps.pop_front();
    return v;
}

gboolean run_step(gpointer) {
    if (steps.empty()) return G_SOURCE_REMOVE;
    const std::string step = steps.front();
    steps.pop_front();
    if (step == "move") {
        const int x = next_int();
        gtk_window_move(window, x, next_int());
    } else if (step == "resize") {
        const int w = next_int();
        gtk_window_resize(window, w, next_int());
    } else if (step == "maximize") {
        gtk_window_maximize(window);
    } else if (step == "unmaximize") {
        gtk_window_unmaximize(window);
    } else if (step == "report") {
        report();
    } else if (step == "close") {
        gtk_window_close(window);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    for (int i = 1; i < argc; ++i) steps.emplace_back(argv[i]);

    tolvane::WindowStateKeeper keeper = tolvane::load_window_states("test.keeper");
    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(window, 400, 300);
    gtk_window_move(window, 40, 40);
    tolvane::attach_window_state_keeper(keeper, window, "main");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_timeout_add(700, run_step, nullptr);
    gtk_main();
    const auto saved = tolvane::save_window_states_at_exit(keeper);
    if (!saved) std::fprintf(stderr, "save failed: %s\n", saved.error().diagnostic().c_str());
    return saved ? 0 : 1;
}
