// Feeds posted texts to the message channel behind the real access table and
// the program's real handler. Input: the sender's address (as the engine
// would give it), a line of labels ("main", or "window|webview"), then the
// posted text. Each text ends in a reply script, a console.error script or
// nothing, never a crash; a call runs a command exactly when the table
// grants it (see bridge_oracle.hpp).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge_oracle.hpp"

namespace {

class CountingWebview : public tolvane::bridge::WebviewLink {
public:
    using WebviewLink::WebviewLink;
    void eval_script(std::string) override { ++scripts; }
    int scripts = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane::bridge;
    fuzz_bridge::Harness& h = fuzz_bridge::harness();
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string_view source = fuzz_bridge::next_line(in);
    const auto [window, webview_label] = fuzz_bridge::labels(fuzz_bridge::next_line(in));
    const std::string_view text = in;

    auto webview = std::make_shared<CountingWebview>(window, webview_label);
    const unsigned long reached = fuzz_bridge::counts().handler_calls;
    receive_page_message(webview, text, source, h.env);
    if (webview->scripts > 1) __builtin_trap();
    (void)read_call_ids(text);

    // The other way round: a well-formed call that the table grants must
    // reach the handler.
    auto message = read_page_message(text);
    auto url = tolvane::Url::parse(source);
    if (message && url) {
        CommandCall call;
        call.command = message->command;
        call.key = message->key;
        call.window_label = window;
        call.caller_url = *url;
        if (fuzz_bridge::call_is_granted(call) && fuzz_bridge::counts().handler_calls == reached)
            std::abort();
    }
    return 0;
}
