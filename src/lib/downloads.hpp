// Downloads of window "main": saved into the Downloads folder and announced
// by a desktop notification when complete.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app.hpp"

namespace tolvane {

// Made by the set-up step; shared by the download hooks, read-only.
struct DownloadRecord {
    std::shared_ptr<shell::AppHandle> app;
    std::optional<std::string> downloads_folder;
};

// Answers both download events; never refuses a download.
bool handle_download(const DownloadRecord& record, shell::DownloadEvent event);

}  // namespace tolvane
