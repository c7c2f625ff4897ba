// Downloads of a web view: every download asks the window's download
// callback for its destination, and reports its outcome to it once.
#include "downloads.hpp"

#include <optional>

#include "gtk_window.hpp"
#include "partial_download.hpp"

namespace tolvane::shell {
namespace {

struct DownloadState {
    App::Impl* app;
    std::string label;
    bool failed = false;
    // Where the engine writes, and the name the finished file is to take.
    std::optional<PartialDownload> partial;
    std::string name;
};

// The records of downloads in progress, in the web view's data folder.
std::string records_folder(const App::Impl& app) {
    return app.data_folder.empty() ? std::string() : app.data_folder + "/partial-downloads";
}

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
    DownloadTargetQuery query{*url, proposed};
    if (window->config().on_download && !window->config().on_download(&query)) {
        webkit_download_cancel(download);
        return TRUE;
    }
    const auto slash = query.destination.rfind('/');
    const std::string name = slash == std::string::npos ? std::string() : query.destination.substr(slash + 1);
    auto partial =
        name.empty() || name == "." || name == ".."
            ? Result<PartialDownload>(Error{"Io", "no file name"})
            : PartialDownload::begin(records_folder(*st->app), query.destination.substr(0, slash + 1),
                                     st->app->context.settings.identifier);
    if (!partial) {
        webkit_download_cancel(download);
        return TRUE;
    }
    st->partial.emplace(std::move(*partial));
    st->name = name;
    // The engine creates the hidden file itself: told it may not replace
    // one, it never writes over anything.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, st->partial->path().c_str());
    return TRUE;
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

void report_outcome(WebKitDownload* download, DownloadState* st, std::optional<std::string> saved_path) {
    GtkWebviewWindow* window = window_of(*st->app, st->label);
    std::optional<Url> url = download_url(download);
    if (!window || !url || !window->config().on_download) return;
    const bool success = saved_path.has_value();
    DownloadOutcome outcome{*url, std::move(saved_path), success};
    ignore_failure(window->config().on_download(&outcome));
}

void on_failed(WebKitDownload* download, DownloadState* st) {
    st->failed = true;
    // The engine removes its files when it fails; these are removed here as
    // well for a failure it did not clean up after.
    if (st->partial) st->partial->give_up();
    report_outcome(download, st, std::nullopt);
}

void on_finished(WebKitDownload* download, DownloadState* st) {
    if (st->failed || !st->partial) return;
    if (cut_short(download)) {
        // A failed download leaves nothing half-written, as the engine's
        // own failures do.
        st->partial->give_up();
        report_outcome(download, st, std::nullopt);
        return;
    }
    auto saved = st->partial->finish(st->name);
    report_outcome(download, st, saved ? std::optional<std::string>(std::move(*saved)) : std::nullopt);
}

}  // namespace

void clear_abandoned_downloads(const App::Impl& app) {
    remove_abandoned_downloads(records_folder(app), app.context.settings.identifier);
}

void on_download_started(App::Impl& app, WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    std::string label;
    for (auto& [l, w] : app.windows)
        if (w->webview() == view) label = l;
    if (label.empty()) {
        webkit_download_cancel(download);
        return;
    }
    auto* st = new DownloadState{&app, label, false, std::nullopt, {}};
    g_object_set_data_full(G_OBJECT(download), "tolvane-download", st,
                           [](gpointer p) { delete static_cast<DownloadState*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), st);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer data) {
                         on_failed(d, static_cast<DownloadState*>(data));
                     }),
                     st);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                         on_finished(d, static_cast<DownloadState*>(data));
                     }),
                     st);
}

}  // namespace tolvane::shell
