#pragma once

#include <gtk/gtk.h>

namespace tolvane::shell {

// Keeps drags from other programs away from the page.
void install_file_drop_target(GtkWidget* webview);

}  // namespace tolvane::shell
