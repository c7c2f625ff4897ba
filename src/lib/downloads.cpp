#include "downloads.hpp"

#include <glib.h>

#include "download_names.hpp"

namespace tolvane {

namespace {

void choose_destination(const DownloadRecord& record, DownloadTargetQuery& query) {
    if (!record.downloads_folder) return;
    const std::string name = choose_download_name(query.destination, query.url);
    auto reserved = reserve_download_path(*record.downloads_folder, name);
    // Without a reservation (folder not writable, no free name) the web
    // view's own proposal stands; the download still goes ahead.
    if (reserved) {
        query.destination = std::move(*reserved);
        query.reserved = true;
    }
}

void announce(const DownloadRecord& record, const DownloadOutcome& outcome) {
    if (!outcome.success || !outcome.saved_path) return;
    const std::string& path = *outcome.saved_path;
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // File names are bytes here; invalid UTF-8 shows as U+FFFD.
    gchar* text = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
    ignore_failure(
        record.app->show_desktop_notification(kDownloadDoneTitle, std::string(text) + kDownloadDoneSuffix));
    g_free(text);
}

}  // namespace

bool handle_download(const DownloadRecord& record, DownloadEvent& event) {
    if (auto* query = std::get_if<DownloadTargetQuery>(&event))
        choose_destination(record, *query);
    else
        announce(record, std::get<DownloadOutcome>(event));
    return true;
}

}  // namespace tolvane
