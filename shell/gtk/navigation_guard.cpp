#include "navigation_guard.hpp"

#include <cstring>

namespace tolvane::shell {
namespace {

// Refusals whose request never came (an iframe took the address, or the
// navigation was given up) are forgotten once this many newer ones exist.
// One whose request the extension has turned away waits apart, in a list of
// its own, for the failure that carries it out: a page whose frames keep
// making refused navigations cannot push it out.
constexpr std::size_t kKeptRefusals = 64;
constexpr std::size_t kKeptTakenRefusals = 64;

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
    const bool redirect = webkit_navigation_action_is_redirect(action);
    const bool followable = !redirect || is_http_family(uri);
    if (allowed && followable) return FALSE;
    refusal.redirect_only = allowed;
    auto* policy = WEBKIT_POLICY_DECISION(decision);

    // A redirect comes when the document's requests have been stopped
    // already; only its own request is left to turn away.
    if (!redirect) {
        ask_then_decide(view, policy, std::move(refusal));
        return TRUE;
    }
    let_fail(view, policy, std::move(refusal));
    return TRUE;
}

void NavigationGuard::turn_down(WebKitPolicyDecision* decision, std::vector<std::string>& opens) {
    webkit_policy_decision_ignore(decision);
    for (const std::string& address : opens) open_(address);
}

// A question to the extension about a navigation whose answer waits for it.
// It holds the guard and the view weakly; a decision left undecided would
// end in the engine's default, which lets the navigation go, so one whose
// guard or view is gone, or that ends unsettled, is ignored.
struct NavigationGuard::Question {
    std::weak_ptr<NavigationGuard*> guard;
    GWeakRef view;
    WebKitPolicyDecision* decision = nullptr;
    Refusal refusal;
    guint timeout = 0;
    bool settled = false;
    Question() { g_weak_ref_init(&view, nullptr); }
    Question(const Question&) = delete;
    Question& operator=(const Question&) = delete;
    ~Question() {
        if (timeout != 0) g_source_remove(timeout);
        if (!settled) webkit_policy_decision_ignore(decision);
        g_clear_object(&decision);
        g_weak_ref_clear(&view);
    }
};

// How long a navigation waits for the extension's answer: it comes within
// milliseconds; none comes from a web process that is gone or stuck.
constexpr guint kQuestionTimeoutMs = 1000;

void NavigationGuard::ask_then_decide(WebKitWebView* view, WebKitPolicyDecision* decision, Refusal refusal) {
    auto question = std::make_shared<Question>();
    question->guard = self_;
    g_weak_ref_set(&question->view, view);
    question->decision = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    question->refusal = std::move(refusal);
    // The timer holds the question weakly: the reply, which always comes
    // (an error when the web process is gone), is what ends it.
    question->timeout = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kQuestionTimeoutMs,
        +[](gpointer data) -> gboolean {
            if (auto q = static_cast<std::weak_ptr<Question>*>(data)->lock()) {
                q->timeout = 0;
                settle(q, false);
            }
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<Question>(question),
        [](gpointer data) { delete static_cast<std::weak_ptr<Question>*>(data); });
    webkit_web_view_send_message_to_page(
        view,
        webkit_user_message_new(kTopNavigationQuery, g_variant_new_string(question->refusal.uri.c_str())),
        nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Question>> q(static_cast<std::shared_ptr<Question>*>(data));
            WebKitUserMessage* reply =
                webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
            const bool top_only = params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE_BOOLEAN) &&
                                  g_variant_get_boolean(params);
            g_clear_object(&reply);
            settle(*q, top_only);
        },
        new std::shared_ptr<Question>(question));
}

void NavigationGuard::settle(const std::shared_ptr<Question>& question, bool top_only) {
    if (question->settled) return;
    question->settled = true;
    auto guard = question->guard.lock();
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&question->view));
    if (!guard || view == nullptr) {
        webkit_policy_decision_ignore(question->decision);
    } else if (top_only) {
        (*guard)->turn_down(question->decision, question->refusal.opens);
    } else {
        (*guard)->let_fail(view, question->decision, std::move(question->refusal));
    }
    g_clear_object(&view);
}

void NavigationGuard::let_fail(WebKitWebView* view, WebKitPolicyDecision* decision, Refusal refusal) {
    const std::uint64_t token = next_token_++;
    const bool redirect_only = refusal.redirect_only;
    const std::string uri = refusal.uri;
    refusals_.emplace(token, std::move(refusal));
    trim(false, kKeptRefusals);
    // Sent before the engine is told to go on: both travel to the web
    // process in this order, so the address is known there before its
    // request is made.
    webkit_web_view_send_message_to_page(
        view,
        webkit_user_message_new(kRefusedNavigationMessage,
                                g_variant_new("(stb)", uri.c_str(), token, redirect_only)),
        nullptr, nullptr, nullptr);
    webkit_policy_decision_use(decision);
}

// Forgets the oldest refusals of one kind (taken or not) beyond `kept`.
void NavigationGuard::trim(bool taken, std::size_t kept) {
    std::size_t count = 0;
    for (const auto& entry : refusals_) count += entry.second.taken == taken ? 1 : 0;
    for (auto it = refusals_.begin(); it != refusals_.end() && count > kept;) {
        if (it->second.taken == taken) {
            it = refusals_.erase(it);
            --count;
        } else {
            ++it;
        }
    }
}

gboolean NavigationGuard::on_user_message(WebKitUserMessage* message) {
    if (g_strcmp0(webkit_user_message_get_name(message), kRefusedTakenMessage) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE_UINT64)) return TRUE;
    auto it = refusals_.find(g_variant_get_uint64(params));
    if (it != refusals_.end() && !it->second.taken) {
        it->second.taken = true;
        trim(true, kKeptTakenRefusals);
    }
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
