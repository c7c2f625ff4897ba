// The download handler: every download goes to the Downloads folder (or,
// without one, the folder the web view proposed) under its name, and a
// completed one is announced by a notification.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "shell_api.hpp"
#include "url.hpp"

namespace tolvane {

// Made when window "main" is set up; read-only afterwards.
struct DownloadRecord {
    std::shared_ptr<shell::AppHandle> app;
    std::optional<std::string> downloads_folder;  // absent when the lookup failed
};

// A download is about to start. `destination` is the web view's proposal;
// the handler may replace it.
struct DownloadTargetQuery {
    Url url;
    std::string destination;
};

// A download left the in-progress state.
struct DownloadOutcome {
    Url url;
    std::optional<std::string> saved_path;  // present when completed
    bool success = false;
};

using DownloadEvent = std::variant<DownloadTargetQuery, DownloadOutcome>;

inline constexpr const char* kDownloadDoneTitle = "İndirme tamamlandı";
inline constexpr const char* kDownloadDoneSuffix = " İndirilenler klasörüne kaydedildi.";

// For a target query, the destination becomes the chosen name in the
// Downloads folder, or without one in the folder of the proposal; the shell
// never writes over a file already there. Every event is answered true.
bool handle_download(const DownloadRecord& record, DownloadEvent& event);

}  // namespace tolvane
