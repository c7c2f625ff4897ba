// Sanitizer builds only: the web-process extension is built with ASan and
// UBSan like everything else, but WebKit's own processes are not, and ASan's
// runtime must be the first library of a process. So in such a build the
// runtime is preloaded into every process the shell starts, and the folder
// the reports go to is opened to the web process's sandbox. In every other
// build this does nothing.
#pragma once

#include <webkit2/webkit2.h>

namespace tolvane::gtk {

// Call before the context starts its first web process.
void prepare_sanitized_children(WebKitWebContext* context);

}  // namespace tolvane::gtk
