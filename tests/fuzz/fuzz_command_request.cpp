// Feeds requests to the command endpoint behind the real access table and
// the program's real handler. Input: a line of labels ("main", or
// "window|webview"), a method line, an address line, "Name: value" header
// lines, an empty line, then the body. Every request ends in at most one
// response, never a crash; a call runs a command only when the table grants
// it (see bridge_oracle.hpp).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge_oracle.hpp"

namespace {

class NullWebview : public tolvane::bridge::WebviewLink {
public:
    using WebviewLink::WebviewLink;
    void eval_script(std::string) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane::bridge;
    fuzz_bridge::Harness& h = fuzz_bridge::harness();
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto [window, webview_label] = fuzz_bridge::labels(fuzz_bridge::next_line(in));
    SchemeRequest request;
    request.method = std::string(fuzz_bridge::next_line(in));
    request.uri = std::string(fuzz_bridge::next_line(in));
    while (!in.empty()) {
        std::string_view line = fuzz_bridge::next_line(in);
        if (line.empty()) break;
        auto colon = line.find(':');
        std::string_view value =
            colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
        request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    request.body.assign(in.begin(), in.end());

    auto webview = std::make_shared<NullWebview>(window, webview_label);
    int responses = 0;
    serve_command_scheme(request, webview, h.env, [&](SchemeResponse) { ++responses; });
    if (responses > 1) __builtin_trap();
    return 0;
}
