// Where a download is saved: the file name, and a free path for it in the
// target folder.
#pragma once

#include <cstddef>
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

// The name of copy `copy` of `name` ("report.pdf", copy 2: "report (2).pdf";
// copy 0 is the name itself), at most `max_bytes` bytes long. A name that is
// too long loses the end of its stem, in whole UTF-8 characters, and keeps
// its extension and its " (N)"; an extension too long to keep is cut like
// the rest of the name. Never "." or "..", never longer than `max_bytes`,
// and never empty when `max_bytes` is at least 4 (the longest character).
std::string fit_download_name(std::string_view name, unsigned copy, std::size_t max_bytes);

// Moves the finished download `from` to `name` in `folder`, or, when that
// name is taken, to the first free "stem (1).ext", "stem (2).ext"..., each
// shortened (fit_download_name) to the folder's limit on file names. Never
// replaces, opens or removes an existing file: the name is taken in the same
// step as the file is moved, so no other file is ever at risk and no empty
// file stands under the name meanwhile. Returns the new full path. Fails
// with kind "Io"; `from` is then left where it was.
Result<std::string> claim_download_name(const std::string& from, const std::string& folder,
                                        std::string_view name);

}  // namespace tolvane
