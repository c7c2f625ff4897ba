// The baseline for the start-up benchmark: a bare WebKitGTK window that
// loads the same start page from a custom scheme, and reports when the load
// finished (monotonic nanoseconds on stdout), then quits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

static std::string g_page;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1]);
    std::stringstream ss;
    ss << in.rdbuf();
    g_page = ss.str();
    gtk_init(&argc, &argv);
    WebKitWebContext* ctx = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(
        ctx, "bench",
        [](WebKitURISchemeRequest* req, gpointer) {
            GInputStream* s = g_memory_input_stream_new_from_data(
                g_page.data(), static_cast<gssize>(g_page.size()), nullptr);
            webkit_uri_scheme_request_finish(req, s, static_cast<gint64>(g_page.size()), "text/html");
            g_object_unref(s);
        },
        nullptr, nullptr);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1360, 860);
    GtkWidget* view = webkit_web_view_new_with_context(ctx);
    gtk_container_add(GTK_CONTAINER(win), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                         if (e != WEBKIT_LOAD_FINISHED) return;
                         timespec ts;
                         clock_gettime(CLOCK_MONOTONIC, &ts);
                         std::printf("%lld\n", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
                         std::fflush(stdout);
                     }),
                     nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://start/index.html");
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
