// Which addresses may be handed to the system's default handler.
#pragma once

#include <string_view>

namespace tolvane {

// True only for addresses whose scheme is http, https, mailto or tel (ASCII
// case-insensitive). Everything else - file: paths, directories, custom
// scheme handlers that launch local programs - is refused, because a page
// could otherwise make the program start arbitrary local applications.
bool may_open_externally(std::string_view address);

}  // namespace tolvane
