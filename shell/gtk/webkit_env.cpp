// The web view runtime: its probe, the dialog for a missing runtime, and
// the one web context (data folder, schemes, language) every view shares.
#include <glib/gstdio.h>
#include <unistd.h>

#include <string>

#include "app_impl.hpp"
#include "assets.hpp"
#include "build_config.hpp"
#include "downloads.hpp"
#include "opener.hpp"
#include "sandbox_folders.hpp"
#include "webview_policy.hpp"

#ifndef TOLVANE_WEBKIT_EXEC_DIR
#define TOLVANE_WEBKIT_EXEC_DIR "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1"
#endif

namespace tolvane::shell {
namespace {

constexpr const char* kRuntimeDownloadPage = "https://webkitgtk.org/";

bool is_executable(const std::string& path) {
    return g_access(path.c_str(), X_OK) == 0;
}

void serve_local_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<App::Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    HttpResponse r = serve_embedded_asset(app->context.assets, uri ? uri : "", config::kLocalStartOrigin,
                                          config::kLocalStartOrigin);
    gtk::respond_to_scheme_request(request, r.status, r.headers, r.body);
}

}  // namespace

bool probe_webview_runtime() {
    const std::string dir = TOLVANE_WEBKIT_EXEC_DIR;
    return is_executable(dir + "/WebKitWebProcess") && is_executable(dir + "/WebKitNetworkProcess");
}

void show_runtime_missing_dialog() {
    settle_theme();
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, nullptr);
    gtk_window_set_title(GTK_WINDOW(dialog), "Error");
    // It is the program's only window: without a taskbar entry a user who
    // clicks elsewhere could not find it again (GTK marks parentless dialogs
    // as skipping the taskbar).
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(dialog), FALSE);
    std::string link = kRuntimeDownloadPage;
    gchar* markup = g_markup_printf_escaped(
        "Could not find the WebKitGTK web view runtime.\n\n"
        "Make sure it is installed or download it from <a href=\"%s\">%s</a>\n\n"
        "You may have it installed on another user account, but it is not available for this one.\n",
        link.c_str(), link.c_str());
    gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), markup);
    g_free(markup);
    // A click on the link opens it and leaves the dialog open.
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GList* children = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* l = children; l; l = l->next) {
        if (GTK_IS_LABEL(l->data))
            g_signal_connect(l->data, "activate-link",
                             G_CALLBACK(+[](GtkLabel*, const gchar* uri, gpointer) -> gboolean {
                                 ignore_failure(gtk::open_with_default_handler(uri != nullptr ? uri : ""));
                                 return TRUE;
                             }),
                             nullptr);
    }
    g_list_free(children);
    // OK has the focus, so Enter and Esc both end the dialog.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK))
        gtk_widget_grab_focus(ok);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

Result<WebKitWebContext*> ensure_web_context(App::Impl& app) {
    if (app.web_context != nullptr) return app.web_context;

    // The data folder exists before the window does, also when the runtime
    // turns out to be missing; only this user may read it.
    std::string folder = std::string(g_get_user_data_dir()) + "/" + app.context.settings.identifier;
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        int err = errno;
        return Error{"Io", "failed to create the web view data folder " + folder + ": " + g_strerror(err)};
    }
    app.data_folder = folder;
    // Only one instance gets this far, so no download of a running one is
    // taken for one that a killed program left.
    clear_abandoned_downloads(app);
    if (!app.runtime_installed) return static_cast<WebKitWebContext*>(nullptr);
    gchar* bwrap = g_find_program_in_path("bwrap");
    const bool sandboxed = bwrap != nullptr;
    g_free(bwrap);
    if (sandboxed) {
        if (auto usable = check_sandbox_folders(); !usable) return usable.error();
    }

    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", folder.c_str(), "base-cache-directory", (folder + "/cache").c_str(), nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager);
    webkit_cookie_manager_set_persistent_storage(cookies, (folder + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_object_unref(manager);

    // Web processes run in a bubblewrap sandbox wherever bubblewrap exists.
    if (sandboxed) webkit_web_context_set_sandbox_enabled(ctx, TRUE);

    const char* locale = setlocale(LC_MESSAGES, nullptr);
    std::string lang = web_language(locale ? locale : "");
    if (lang.empty()) {
        const char* const* names = g_get_language_names();
        if (names && names[0]) lang = web_language(names[0]);
    }
    if (lang.empty()) lang = kNoLocaleWebLanguage;
    const char* langs[] = {lang.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(ctx, langs);

    webkit_web_context_register_uri_scheme(ctx, config::kAssetScheme, serve_local_asset, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, config::kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kAssetScheme);

    g_signal_connect(ctx, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer data) {
                         on_download_started(*static_cast<App::Impl*>(data), d);
                     }),
                     &app);
    bridge::BridgeEnv env;
    env.key = app.bridge_key;
    env.local_scheme = config::kAssetScheme;
    env.local_host = config::kLocalAssetHost;
    env.check_access = [&app](const std::string& command, bool local, const Url* url,
                              const std::string& window, const std::string& webview) {
        access::CallerOrigin caller =
            local || url == nullptr ? access::CallerOrigin::local() : access::CallerOrigin::remote(*url);
        return access::check_command_access(app.context.access, command, caller, window, webview).has_value();
    };
    env.handle_command = [&app](bridge::CommandCall& call) {
        return app.invoke_handler ? app.invoke_handler(*app.self, call) : false;
    };
    app.command_bridge = gtk::install_command_bridge(ctx, std::move(env));
    app.web_context = ctx;
    return ctx;
}

}  // namespace tolvane::shell
