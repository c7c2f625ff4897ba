// How window "main" applies the navigation guard's verdict to its web view.
//
// The engine asks about every navigation, of the top document and of
// iframes alike, before the request leaves, but it does not say which frame
// navigates. Once it is told to go ahead, it stops every request of the
// navigating document (a save or a poll of the panel under way) before the
// navigation's own request is made. The engine does not wait for the answer
// to a new document's navigation, though: the answer to a refused one is held
// while the web-process extension is asked whether the navigation is the top
// document's: its own link or form was just activated for exactly that
// address, targeting the document itself. When it is, it is turned down, the
// hand-over carried out, the document and its requests untouched.
//
// Otherwise the refused address is announced to the extension before the
// navigation may go on, and the extension turns the top document's request
// for it into one that fails at once on this machine. The failure of that
// request tells the shell that the top document was refused: only then are
// the held hand-overs carried out, and no error page is shown. An iframe's
// request for the address goes out unchanged (where the extension can tell
// it apart), and whatever the guard would have handed over for it is
// dropped.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webext_protocol.hpp"

namespace tolvane::shell {

// Whether an address is an http or https one: the only kind the engine
// fetches from a server.
bool is_http_family(const char* uri);

class NavigationGuard {
public:
    // `judge` gives the verdict (true lets the navigation go) and puts every
    // address it would hand to the system into `held` instead; `open`
    // carries such a hand-over out.
    using Judge = std::function<bool(const char* uri, std::vector<std::string>& held)>;
    using Open = std::function<void(const std::string& address)>;
    NavigationGuard(Judge judge, Open open) : judge_(std::move(judge)), open_(std::move(open)) {}

    // decide-policy for a navigation action (of any frame). True when the
    // decision was taken here.
    gboolean on_navigation_action(WebKitWebView* view, WebKitNavigationPolicyDecision* decision);
    // decide-policy for the top document's response: a refused address that
    // got this far anyway (no extension in the web process) is not shown.
    gboolean on_main_frame_response(WebKitResponsePolicyDecision* decision);
    // load-failed of the top document: true when the failure is a refusal,
    // which shows no error page.
    gboolean on_load_failed(const char* failing_uri);
    // user-message-received: the extension's word that it turned a refused
    // address's request away. True when the message was its.
    gboolean on_user_message(WebKitUserMessage* message);

private:
    struct Refusal {
        std::string uri;
        std::vector<std::string> opens;
        // Allowed, but refused as the target of a redirect the engine
        // cannot follow; the address itself may still load.
        bool redirect_only = false;
        // Its request was turned away: its failure is on the way.
        bool taken = false;
    };
    struct Question;
    void turn_down(WebKitPolicyDecision* decision, std::vector<std::string>& opens);
    void ask_then_decide(WebKitWebView* view, WebKitPolicyDecision* decision, Refusal refusal);
    static void settle(const std::shared_ptr<Question>& question, bool top_only);
    void let_fail(WebKitWebView* view, WebKitPolicyDecision* decision, Refusal refusal);
    void carry_out(std::map<std::uint64_t, Refusal>::iterator it);
    void trim(bool taken, std::size_t kept);

    Judge judge_;
    Open open_;
    std::map<std::uint64_t, Refusal> refusals_;
    std::uint64_t next_token_ = 1;
    // Questions to the extension outlive the guard: they hold this weakly.
    std::shared_ptr<NavigationGuard*> self_ = std::make_shared<NavigationGuard*>(this);
};

}  // namespace tolvane::shell
