// Where a download is saved: the file name, and a free path for it in the
// Downloads folder.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"
#include "url.hpp"

namespace tolvane {

// The name used when neither the web view nor the address offers one.
inline constexpr std::string_view kFallbackDownloadName = "indirme";

// The file name of `proposed_destination` (the web view's proposal) when it
// has one; else the last segment of the address's path as serialised (percent
// escapes kept); else, for addresses without a segmented path (data:, blob:)
// or when the segment is empty, "indirme".
std::string choose_download_name(std::string_view proposed_destination, const Url& address);
// The same choice from the address's serialised path and whether that path
// is opaque (not a list of segments).
std::string choose_download_name(std::string_view proposed_destination, std::string_view address_path,
                                 bool opaque_path);

// Reserves `name` in `folder` by creating it empty with O_CREAT|O_EXCL, or,
// when that name is taken, the first free "stem (1).ext", "stem (2).ext"...
// Creates a missing folder. Never opens, truncates or removes an existing
// file. Returns the full path of the reserved, empty file; the download is
// then written over it. Fails with kind "Io".
Result<std::string> reserve_download_path(const std::string& folder, std::string_view name);

}  // namespace tolvane
