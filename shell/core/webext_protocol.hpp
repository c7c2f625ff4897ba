// Names the UI process and the web-process extension both use. The
// extension is built apart from the shell's libraries and includes only this
// header of theirs, so a name cannot drift between the two sides.
#pragma once

#include <string_view>

namespace tolvane {

// The page's bridge object: its runCallback(<id>, <data>) runs a reply.
inline constexpr std::string_view kPageBridgeObject = "__TOLVANE_INTERNALS__";

// The message that carries a page's posted text to the UI process and whose
// reply is the script to run in the posting document.
inline constexpr const char* kIpcMessageName = "tolvane-ipc";

// The message that announces a refused address to the web process, and the
// scheme of the request that replaces the top document's request for it.
inline constexpr const char* kRefusedNavigationMessage = "tolvane-refused-navigation";
inline constexpr const char* kRefusedNavigationScheme = "tolvane-refused";
// The extension's word to the UI process that it turned the request for the
// refused address with the token it carries (a uint64) away.
inline constexpr const char* kRefusedTakenMessage = "tolvane-refused-taken";

// The UI process's question whether the top document is the one navigating
// to the address it carries, answered with a reply carrying a boolean: true
// when it is, false when it may not be or it cannot be told.
inline constexpr const char* kTopNavigationQuery = "tolvane-top-navigates";

}  // namespace tolvane
