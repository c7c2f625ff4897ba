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

void choose_destination(const DownloadRecord& record, DownloadTargetQuery& query) {
    const std::string name = choose_download_name(query.destination, query.url);
    // Without a Downloads folder the file stays in the folder the web view
    // proposed, and a proposal without a name takes one as with a folder.
    const std::string folder =
        record.downloads_folder ? *record.downloads_folder : folder_of(query.destination);
    query.destination = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name;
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
