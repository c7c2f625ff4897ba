/*
 * Builds the scripts injected at the start of each web view document. create looks up the
 * transport template and the payload encoder, renders them once with JSON-quoted constants and the
 * invoke key, and stores the lookup together with the result. document_start_scripts then looks up
 * every other script on each call and fills the per-web-view labels into metadata.js. Failures
 * come back as "Setup" errors naming the missing script or placeholder.
 */
#include "page_scripts.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace tolvane::page_scripts {

namespace {

Error setup_error(std::string message) {
    return Error{"Setup", std::move(message)};
}

Result<std::string_view> find_script(const ScriptLookup& scripts, std::string_view name) {
    // An empty lookup function and an empty script text are both reported as a missing script.
    std::string_view text = scripts ? scripts(name) : std::string_view{};
    if (text.empty()) return setup_error("page script " + std::string(name) + " is missing");
    return text;
}

}  // namespace

Result<std::string> substitute(std::string_view template_text,
                               std::initializer_list<Substitution> substitutions) {
    for (const auto& s : substitutions) {
        // Checked before any output is built. An empty placeholder is refused, since find would
        // match it at every position.
        if (s.placeholder.empty() || template_text.find(s.placeholder) == std::string_view::npos)
            return setup_error("placeholder " + std::string(s.placeholder) +
                               " does not occur in the template");
    }
    std::string out;
    out.reserve(template_text.size());
    std::size_t pos = 0;
    while (pos < template_text.size()) {
        const Substitution* match = nullptr;
        std::size_t at = std::string_view::npos;
        for (const auto& s : substitutions) {
            std::size_t found = template_text.find(s.placeholder, pos);
            // The earliest match wins; at equal positions the longer token.
            if (found < at || (found == at && match && s.placeholder.size() > match->placeholder.size())) {
                at = found;
                match = &s;
            }
        }
        if (!match) break;
        out.append(template_text.substr(pos, at - pos));
        out.append(match->text);
        pos = at + match->placeholder.size();
    }
    if (pos < template_text.size()) out.append(template_text.substr(pos));
    return out;
}

std::string json_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<PageScripts> PageScripts::create(ScriptLookup scripts, std::string_view invoke_key) {
    auto tmpl = find_script(scripts, "transport.js");
    if (!tmpl) return tmpl.error();
    auto encoder = find_script(scripts, "payload_encoder.js");
    if (!encoder) return encoder.error();
    const std::string os_name = json_string(kOsName);
    const std::string fetch_command = json_string(kChannelFetchCommand);
    const std::string key = json_string(invoke_key);
    // The encoder text goes in as it is. The other values are JSON literals, so they land in the
    // template as quoted strings.
    auto transport = substitute(*tmpl, {{kPayloadEncoderPlaceholder, *encoder},
                                        {kOsNamePlaceholder, os_name},
                                        {kFetchChannelDataCommandPlaceholder, fetch_command},
                                        {kInvokeKeyPlaceholder, key}});
    if (!transport) return transport.error();
    PageScripts page_scripts(std::move(scripts), std::move(*transport));
    // Every other script must be there too, so a missing one shows at start-up
    // rather than when the first web view is made.
    auto probe = page_scripts.document_start_scripts("main", "main");
    if (!probe) return probe.error();
    return page_scripts;
}

Result<std::vector<std::string>> PageScripts::document_start_scripts(std::string_view window_label,
                                                                     std::string_view webview_label) const {
    std::vector<std::string> list;
    for (auto name : kBeforeTransport) {
        auto text = find_script(scripts_, name);
        if (!text) return text.error();
        list.emplace_back(*text);
    }
    list.push_back(transport_);

    auto metadata = find_script(scripts_, kMetadataScript);
    if (!metadata) return metadata.error();
    // The labels are quoted on each call, so each web view gets its own rendering of metadata.js.
    auto rendered = substitute(*metadata, {{kWindowLabelPlaceholder, json_string(window_label)},
                                           {kWebviewLabelPlaceholder, json_string(webview_label)}});
    if (!rendered) return rendered.error();
    list.push_back(std::move(*rendered));

    auto core = find_script(scripts_, kBridgeCoreScript);
    if (!core) return core.error();
    list.emplace_back(*core);

    for (auto name : kComponentScripts) {
        auto text = find_script(scripts_, name);
        if (!text) return text.error();
        // Each component runs in its own function scope, so its top-level declarations stay out of
        // the page's global scope.
        list.push_back("(function () { " + std::string(*text) + " })();");
    }
    for (auto name : kPageApiScripts) {
        auto text = find_script(scripts_, name);
        if (!text) return text.error();
        list.emplace_back(*text);
    }
    return list;
}

}  // namespace tolvane::page_scripts
