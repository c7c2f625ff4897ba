#pragma once

#include <webkit2/webkit2.h>

#include "app_impl.hpp"

namespace tolvane::shell {

// Connected to the web context: routes a new download to its window.
void on_download_started(App::Impl& app, WebKitDownload* download);

// Removes what downloads of a killed run left in their folders. Called once
// the data folder is known, before any download of this run.
void clear_abandoned_downloads(const App::Impl& app);

}  // namespace tolvane::shell
