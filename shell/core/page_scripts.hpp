// The scripts every document of a web view runs before its own: rendering
// the transport template with the per-run key and putting the per-web-view
// list together. The script texts themselves live in shell/js/*.js and are
// looked up by file name, so tests can hand in their own.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "embedded.hpp"
#include "result.hpp"

namespace tolvane::page_scripts {

// A page script's text by file name ("transport.js"); an empty view when
// there is no such script.
using ScriptLookup = std::function<std::string_view(std::string_view name)>;

// The scripts embedded in the binary. Only usable where the generated blob
// table is linked in (the shell and everything above it).
inline ScriptLookup embedded_scripts() {
    return [](std::string_view name) -> std::string_view {
        for (const auto& blob : embedded::blobs())
            if (!blob.brotli && name == blob.key) return blob.bytes();
        return {};
    };
}

// Placeholders of transport.js and metadata.js. They are plain identifiers,
// so the templates stay valid JavaScript that can be linted as they are.
inline constexpr std::string_view kPayloadEncoderPlaceholder = "__TEMPLATE_payload_encoder__";
inline constexpr std::string_view kOsNamePlaceholder = "__TEMPLATE_os_name__";
inline constexpr std::string_view kFetchChannelDataCommandPlaceholder =
    "__TEMPLATE_fetch_channel_data_command__";
inline constexpr std::string_view kInvokeKeyPlaceholder = "__TEMPLATE_invoke_key__";
inline constexpr std::string_view kWindowLabelPlaceholder = "__TEMPLATE_window_label__";
inline constexpr std::string_view kWebviewLabelPlaceholder = "__TEMPLATE_webview_label__";

inline constexpr std::string_view kOsName = "linux";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__TOLVANE_CHANNEL__|fetch";

struct Substitution {
    std::string_view placeholder;
    std::string_view text;
};

// Replaces every occurrence of each placeholder with its text, literally and
// in one pass over the template: inserted text is never searched again, so a
// label or key that happens to contain a placeholder or "$&" stays as it is.
// Fails (kind "Setup") when a placeholder does not occur in the template.
Result<std::string> substitute(std::string_view template_text,
                               std::initializer_list<Substitution> substitutions);

// `text` as a JSON string literal; invalid UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);

// The file names of the scripts, in the order a document runs them. The
// components' scripts run wrapped in a function each.
inline constexpr std::string_view kBeforeTransport[] = {"message_channel.js", "bridge_setup.js"};
inline constexpr std::string_view kMetadataScript = "metadata.js";
inline constexpr std::string_view kBridgeCoreScript = "bridge_core.js";
inline constexpr std::string_view kComponentScripts[] = {
    "notification_shim.js", "link_click_shim.js", "path_plugin.js", "event_plugin.js", "window_drag.js"};
inline constexpr std::string_view kPageApiScripts[] = {"api_core.js", "api_notification.js", "api_opener.js",
                                                       "api_window_state.js"};

class PageScripts {
public:
    // Renders the transport script once for the run with the access key.
    // Fails when a script is missing or a template lacks a placeholder.
    static Result<PageScripts> create(ScriptLookup scripts, std::string_view invoke_key);

    const std::string& transport_script() const { return transport_; }

    // The scripts a web view runs at the start of every document, in order.
    // The program adds its own page globals after these.
    Result<std::vector<std::string>> document_start_scripts(std::string_view window_label,
                                                            std::string_view webview_label) const;

private:
    PageScripts(ScriptLookup scripts, std::string transport)
        : scripts_(std::move(scripts)), transport_(std::move(transport)) {}

    ScriptLookup scripts_;
    std::string transport_;
};

}  // namespace tolvane::page_scripts
