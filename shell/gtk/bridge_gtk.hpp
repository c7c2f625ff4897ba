// Wires the command bridge into WebKitGTK: the command endpoint as the
// `ipc` URI scheme of the web context, and the page's message channel as
// user messages from the web-process extension (libtolvane-webext.so). The
// decisions all live in bridge.hpp; this layer only moves data.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge.hpp"

namespace tolvane::gtk {

// The bridge of one web context, shared by its web views.
class CommandBridge;

// The folder holding the web-process extension: "webext" beside the
// running executable when it exists (the build tree), else the installed
// location.
std::string default_web_extension_directory();

// Registers the command endpoint on `context` (secure and CORS-enabled, so
// https pages may call it) and points the context at the extension folder
// (`extension_dir`, or default_web_extension_directory() when empty). Call
// once per context, before its first web view is created.
std::shared_ptr<CommandBridge> install_command_bridge(WebKitWebContext* context, bridge::BridgeEnv env,
                                                      std::string extension_dir = {});

// Connects a new web view of that context to the bridge, under its window
// and web view labels. Without this, endpoint requests of the view are
// answered "failed to acquire webview reference" and its posted messages
// are dropped.
void attach_command_bridge(const std::shared_ptr<CommandBridge>& bridge, WebKitWebView* view,
                           std::string window_label, std::string webview_label);

// Answers a request of a custom scheme with a status, headers (in order)
// and a body.
void respond_to_scheme_request(WebKitURISchemeRequest* request, int status,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string_view body);

}  // namespace tolvane::gtk
