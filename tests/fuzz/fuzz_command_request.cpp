// Feeds arbitrary requests to the command endpoint. Input layout: a method
// line, an address line, "Name: value" header lines, an empty line, then
// the body. Every request must end in at most one response, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge.hpp"

namespace {

class NullWebview : public tolvane::bridge::WebviewLink {
public:
    NullWebview() : WebviewLink("main", "main") {}
    void eval_script(std::string) override {}
};

std::string_view next_line(std::string_view& in) {
    auto end = in.find('\n');
    std::string_view line = in.substr(0, end);
    in = end == std::string_view::npos ? std::string_view{} : in.substr(end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvane::bridge;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    SchemeRequest request;
    request.method = std::string(next_line(in));
    request.uri = std::string(next_line(in));
    while (!in.empty()) {
        std::string_view line = next_line(in);
        if (line.empty()) break;
        auto colon = line.find(':');
        std::string_view value =
            colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
        request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    request.body.assign(in.begin(), in.end());

    static auto webview = std::make_shared<NullWebview>();
    static const BridgeEnv env = [] {
        BridgeEnv e;
        e.key = "abcdefghij0123456789";
        e.local_scheme = "tolvane";
        e.local_host = "tolvane.localhost";
        e.check_access = [](auto&&...) { return true; };
        e.handle_command = [](CommandCall& call) {
            // Exercise the argument reader on whatever arrived.
            (void)read_command_argument<std::int64_t>(call, "count");
            (void)read_command_argument<std::string>(call, "title");
            call.resolve(nullptr);
            return true;
        };
        e.write_error_line = [](const std::string&) {};
        return e;
    }();
    int responses = 0;
    serve_command_scheme(request, webview, env, [&](SchemeResponse) { ++responses; });
    if (responses > 1) __builtin_trap();
    return 0;
}
