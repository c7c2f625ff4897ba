// How window "main" applies the navigation guard's verdict to its web view.
//
// The engine asks about every navigation, of the top document and of
// iframes alike, before the request leaves, but it does not say which frame
// navigates; only the web process knows that when the request is about to be
// sent. So the verdict is taken when the engine asks, with any hand-over to
// the system held back; a refused address is announced to the web-process
// extension before the navigation may go on, and the extension turns the
// top document's request for it into one that fails at once on this
// machine. The failure of that request tells the shell that the top
// document was refused: only then are the held hand-overs carried out, and
// no error page is shown. An iframe's request for the address goes out
// unchanged, and whatever the guard would have handed over for it is
// dropped.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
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

private:
    struct Refusal {
        std::string uri;
        std::vector<std::string> opens;
        // Allowed, but refused as the target of a redirect the engine
        // cannot follow; the address itself may still load.
        bool redirect_only = false;
    };
    void carry_out(std::map<std::uint64_t, Refusal>::iterator it);

    Judge judge_;
    Open open_;
    std::map<std::uint64_t, Refusal> refusals_;
    std::uint64_t next_token_ = 1;
};

}  // namespace tolvane::shell
