// The baseline of the start-up benchmark: a bare WebKitGTK window of the
// program's size that loads one address directly, with its web data in a
// folder of its own (a fresh profile per run).
// usage: bench_bare_webview URL [DATA_DIR]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return 2;
    gtk_init(&argc, &argv);
    WebKitWebContext* ctx = nullptr;
    if (argc == 3) {
        std::string dir = argv[2];
        WebKitWebsiteDataManager* manager =
            webkit_website_data_manager_new("base-data-directory", (dir + "/data").c_str(),
                                            "base-cache-directory", (dir + "/cache").c_str(), nullptr);
        ctx = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
    } else {
        ctx = webkit_web_context_new();
    }
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1360, 860);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* view = webkit_web_view_new_with_context(ctx);
    gtk_container_add(GTK_CONTAINER(win), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
