#include "downloads.hpp"

#include <glib.h>

#include "download_names.hpp"

namespace tolvane {

namespace {

// The folder part of a path ("" when it has none).
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// False when no file could be reserved for the download.
bool choose_destination(const DownloadRecord& record, DownloadTargetQuery& query) {
    const std::string name = choose_download_name(query.destination, query.url);
    // Without a Downloads folder the file stays in the folder the web view
    // proposed, under the same rules: the engine deletes a file it was told
    // not to overwrite, so it is only ever given a file reserved for it.
    const std::string folder =
        record.downloads_folder ? *record.downloads_folder : folder_of(query.destination);
    auto reserved = reserve_download_path(folder, name);
    if (!reserved) return false;
    query.destination = std::move(*reserved);
    query.reserved = true;
    return true;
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
    // A download with no reserved file could only go over an existing one
    // or fail in the engine (folder not writable, no free name), so it is
    // not started: nothing is written and nothing is shown, as for a
    // download that fails.
    if (auto* query = std::get_if<DownloadTargetQuery>(&event)) return choose_destination(record, *query);
    announce(record, std::get<DownloadOutcome>(event));
    return true;
}

}  // namespace tolvane
