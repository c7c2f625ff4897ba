#pragma once

#include "context.hpp"

namespace tolvane {

// The asset table of the embedded start page.
AssetTable build_asset_table();

// The default window icon from the executable's own data; absent when it
// cannot be decoded.
std::optional<shell::RgbaImage> load_window_icon_from_resource();

// Assembles the record once per run, on the context thread.
ApplicationContext build_application_context(AssetTable assets);

}  // namespace tolvane
