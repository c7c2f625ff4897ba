// Decisions behind a desktop notification: the identity it is shown under
// and the form of its body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// True when `executable_dir` is a development build folder: it ends with
// "/build/debug" or "/build/release" (exact, case-sensitive), or it or one of
// its parents holds a CMakeCache.txt (any folder inside a CMake build tree,
// such as the test programs under build/debug/tests). Notifications from
// there are shown without the installed program's identity, so that they
// are not attributed to an installed copy's desktop entry.
bool is_development_build_dir(std::string_view executable_dir);

// The desktop entry a notification is attributed to: `identifier`, or none
// for a development build.
std::optional<std::string> notification_identity(std::string_view executable_dir,
                                                 std::string_view identifier);

// `text` with "&", "<" and ">" written as entities, for notification servers
// that read the body as markup; the user then sees the text as typed.
std::string escape_body_markup(std::string_view text);

}  // namespace tolvane
