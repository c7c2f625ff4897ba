// The window-state keeper on a GtkWindow (X11). Values cross the seam in
// physical pixels: GTK's logical pixels times the window's scale factor.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "window_state.hpp"

namespace tolvane {

// Call right after creating the window, before it is shown: restores the
// saved state (or captures the window's own), makes sure the label has an
// entry and follows the window's moves, resizes and close request until it
// is destroyed. The keeper's shared objects are kept alive by the window.
void attach_window_state_keeper(const WindowStateKeeper& keeper, GtkWindow* window, const std::string& label);

// The windows attached above that still exist, for the exit save.
std::vector<KeeperWindow*> live_keeper_windows();

// The exit save over the live attached windows.
Result<void> save_window_states_at_exit(WindowStateKeeper& keeper);

}  // namespace tolvane
