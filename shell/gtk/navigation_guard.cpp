#include "navigation_guard.hpp"

#include <cstring>

namespace tolvane::shell {
namespace {

// Refusals whose request never came (an iframe took the address, or the
// navigation was given up) are forgotten once this many newer ones exist.
constexpr std::size_t kKeptRefusals = 64;

}  // namespace

bool is_http_family(const char* uri) {
    const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
    return scheme != nullptr && (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
}

gboolean NavigationGuard::on_navigation_action(WebKitWebView* view,
                                               WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr) return FALSE;
    Refusal refusal{uri, {}};
    const bool allowed = judge_(uri, refusal.opens);
    // The engine follows a server redirect only to another http(s) address;
    // any other one (the start page's own, for one) would end on its error
    // page, so it is refused like an address the guard refuses, once the
    // guard has had its say about handing it over.
    const bool followable = !webkit_navigation_action_is_redirect(action) || is_http_family(uri);
    if (allowed && followable) return FALSE;
    refusal.redirect_only = allowed;

    const std::uint64_t token = next_token_++;
    const bool redirect_only = refusal.redirect_only;
    refusals_.emplace(token, std::move(refusal));
    while (refusals_.size() > kKeptRefusals) refusals_.erase(refusals_.begin());
    // Sent before the engine is told to go on: both travel to the web
    // process in this order, so the address is known there before its
    // request is made.
    webkit_web_view_send_message_to_page(
        view,
        webkit_user_message_new(kRefusedNavigationMessage, g_variant_new("(stb)", uri, token, redirect_only)),
        nullptr, nullptr, nullptr);
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

gboolean NavigationGuard::on_main_frame_response(WebKitResponsePolicyDecision* decision) {
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    if (uri == nullptr) return FALSE;
    for (auto it = refusals_.rbegin(); it != refusals_.rend(); ++it) {
        if (it->second.uri != uri || it->second.redirect_only) continue;
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        carry_out(std::next(it).base());
        return TRUE;
    }
    return FALSE;
}

gboolean NavigationGuard::on_load_failed(const char* failing_uri) {
    if (failing_uri == nullptr) return FALSE;
    const std::size_t prefix = std::strlen(kRefusedNavigationScheme);
    if (std::strncmp(failing_uri, kRefusedNavigationScheme, prefix) == 0 && failing_uri[prefix] == ':') {
        const std::uint64_t token = g_ascii_strtoull(failing_uri + prefix + 1, nullptr, 10);
        auto it = refusals_.find(token);
        if (it != refusals_.end()) carry_out(it);
        return TRUE;
    }
    // A refused address whose request was not replaced, but failed (no
    // extension in the web process).
    for (auto it = refusals_.rbegin(); it != refusals_.rend(); ++it) {
        if (it->second.uri != failing_uri) continue;
        carry_out(std::next(it).base());
        return TRUE;
    }
    return FALSE;
}

void NavigationGuard::carry_out(std::map<std::uint64_t, Refusal>::iterator it) {
    std::vector<std::string> opens = std::move(it->second.opens);
    refusals_.erase(it);
    for (const std::string& address : opens) open_(address);
}

}  // namespace tolvane::shell
