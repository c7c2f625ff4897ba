// Feeds arbitrary posted texts to the message channel: each must end in a
// reply script, a console.error script or nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge.hpp"

namespace {

class CountingWebview : public tolvane::bridge::WebviewLink {
public:
    CountingWebview() : WebviewLink("main", "main") {}
    void eval_script(std::string) override { ++scripts; }
    int scripts = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane::bridge;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const BridgeEnv env = [] {
        BridgeEnv e;
        e.key = "abcdefghij0123456789";
        e.local_scheme = "tolvane";
        e.local_host = "tolvane.localhost";
        e.check_access = [](auto&&...) { return true; };
        e.handle_command = [](CommandCall& call) {
            (void)read_command_argument<std::int64_t>(call, "count");
            call.resolve(call.body.index() == 0 ? std::get<0>(call.body) : nullptr);
            return true;
        };
        e.write_error_line = [](const std::string&) {};
        return e;
    }();
    auto webview = std::make_shared<CountingWebview>();
    receive_page_message(webview, text, "tolvane://tolvane.localhost/", env);
    if (webview->scripts > 1) __builtin_trap();
    (void)read_page_message(text);
    (void)read_call_ids(text);
    return 0;
}
