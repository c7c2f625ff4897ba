#include "downloads.hpp"

#include "download_names.hpp"

namespace tolvane {
namespace {

std::string file_name_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool handle_download(const DownloadRecord& record, shell::DownloadEvent event) {
    if (auto* query = std::get_if<shell::DownloadTargetQuery*>(&event)) {
        shell::DownloadTargetQuery& q = **query;
        if (!record.downloads_folder) return true;
        std::string name = choose_download_name(q.destination, q.url);
        // The name is reserved as a new empty file, so an existing file of
        // the same name is never overwritten: the download gets "name (1)".
        Result<std::string> path = reserve_download_path(*record.downloads_folder, name);
        if (path) {
            q.destination = *path;
            q.destination_reserved = true;
        } else {
            q.destination = *record.downloads_folder + "/" + name;
        }
        return true;
    }
    const shell::DownloadOutcome& outcome = *std::get<const shell::DownloadOutcome*>(event);
    if (outcome.success && outcome.saved_path) {
        std::string body = file_name_of(*outcome.saved_path) + " İndirilenler klasörüne kaydedildi.";
        ignore_failure(record.app->show_desktop_notification("İndirme tamamlandı", body));
    }
    return true;
}

}  // namespace tolvane
