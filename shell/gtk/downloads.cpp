// Downloads of a web view: every download asks the window's download
// callback for its destination, and reports its outcome to it once.
#include <glib/gstdio.h>

#include "downloads.hpp"
#include "gtk_window.hpp"

namespace tolvane::shell {
namespace {

struct DownloadState {
    App::Impl* app;
    std::string label;
    bool failed = false;
};

GtkWebviewWindow* window_of(App::Impl& app, const std::string& label) {
    auto it = app.windows.find(label);
    if (it == app.windows.end() || !it->second->webview()) return nullptr;
    return it->second.get();
}

std::optional<Url> download_url(WebKitDownload* download) {
    WebKitURIRequest* req = webkit_download_get_request(download);
    const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
    if (!uri) return std::nullopt;
    Result<Url> url = Url::parse(uri);
    if (!url) return std::nullopt;
    return *url;
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
    auto* st = static_cast<DownloadState*>(data);
    GtkWebviewWindow* window = window_of(*st->app, st->label);
    std::optional<Url> url = download_url(download);
    // An address that does not parse, or a web view that is gone: cancelled
    // without asking the program.
    if (!window || !url) {
        webkit_download_cancel(download);
        return TRUE;
    }
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::string proposed = std::string(dir ? dir : g_get_home_dir()) + "/" + (suggested ? suggested : "");
    DownloadTargetQuery query{*url, proposed, false};
    bool go = window->config().on_download ? window->config().on_download(&query) : true;
    // The engine deletes a file it was told not to overwrite when it fails
    // on it, so only a destination the callback reserved may already exist.
    GStatBuf st_buf;
    if (!go || (!query.destination_reserved && g_lstat(query.destination.c_str(), &st_buf) == 0)) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, query.destination_reserved);
    webkit_download_set_destination(download, query.destination.c_str());
    return TRUE;
}

// The file the download was written to, as a path.
std::optional<std::string> destination_path(WebKitDownload* download) {
    const char* dest = webkit_download_get_destination(download);
    if (!dest) return std::nullopt;
    // Older engines report a file URI here.
    gchar* path =
        g_str_has_prefix(dest, "file:") ? g_filename_from_uri(dest, nullptr, nullptr) : g_strdup(dest);
    if (!path) return std::nullopt;
    std::string result = path;
    g_free(path);
    return result;
}

// The engine reports a transfer that broke off before the length the server
// announced as finished, with the part it got in place of the file. Only an
// unencoded body can be measured: an encoded one's length is of the bytes
// on the wire, not of the file.
bool cut_short(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (!response) return false;
    const guint64 announced = webkit_uri_response_get_content_length(response);
    if (announced == 0) return false;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* encoding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0) return false;
    return webkit_download_get_received_data_length(download) < announced;
}

void report_outcome(WebKitDownload* download, DownloadState* st, bool success) {
    GtkWebviewWindow* window = window_of(*st->app, st->label);
    std::optional<Url> url = download_url(download);
    if (!window || !url || !window->config().on_download) return;
    DownloadOutcome outcome{*url, std::nullopt, success};
    if (success) outcome.saved_path = destination_path(download);
    ignore_failure(window->config().on_download(&outcome));
}

void on_finished(WebKitDownload* download, DownloadState* st) {
    if (st->failed) return;
    if (cut_short(download)) {
        // A failed download leaves nothing half-written, as the engine's
        // own failures do; the file is the one this download created.
        if (auto path = destination_path(download)) ignore_failure(g_unlink(path->c_str()));
        report_outcome(download, st, false);
        return;
    }
    report_outcome(download, st, true);
}

}  // namespace

void on_download_started(App::Impl& app, WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    std::string label;
    for (auto& [l, w] : app.windows)
        if (w->webview() == view) label = l;
    if (label.empty()) {
        webkit_download_cancel(download);
        return;
    }
    auto* st = new DownloadState{&app, label};
    g_object_set_data_full(G_OBJECT(download), "tolvane-download", st,
                           [](gpointer p) { delete static_cast<DownloadState*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), st);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer data) {
                         auto* s = static_cast<DownloadState*>(data);
                         s->failed = true;
                         report_outcome(d, s, false);
                     }),
                     st);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                         on_finished(d, static_cast<DownloadState*>(data));
                     }),
                     st);
}

}  // namespace tolvane::shell
