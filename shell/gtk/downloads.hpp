#pragma once

#include <webkit2/webkit2.h>

#include "app_impl.hpp"

namespace tolvane::shell {

// Connected to the web context: routes a new download to its window.
void on_download_started(App::Impl& app, WebKitDownload* download);

}  // namespace tolvane::shell
