#pragma once

#include "context.hpp"

namespace tolvane {

// The asset table of the embedded start page.
AssetTable build_asset_table();

// Assembles the record once per run, on the context thread.
ApplicationContext build_application_context(AssetTable assets);

}  // namespace tolvane
