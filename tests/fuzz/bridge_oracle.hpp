// What the bridge targets share: a bridge with a key the seeds and the
// dictionary hold, the program's real access table and real command
// handler behind it, and the oracle they are held to: the handler sees only
// `notify` and `set_badge`, with the right key, from window "main", from the
// start page or the panel's origins; a command's effect (a notification, a
// badge change) happens only for such a call. Counts of calls that reached
// the handler are printed at exit, so a run shows that dispatch was reached.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "access.hpp"
#include "bridge.hpp"
#include "build_config.hpp"
#include "commands.hpp"
#include "fakes.hpp"

namespace fuzz_bridge {

// The key of the fuzz build; the seeds and the dictionary carry it.
inline constexpr const char* kKey = "abcdefghij0123456789";

struct Counts {
    unsigned long handler_calls = 0;
    unsigned long commands_ran = 0;
};

inline Counts& counts() {
    static Counts c;
    return c;
}

inline void print_counts() {
    std::fprintf(stderr, "bridge oracle: %lu calls reached the program's handler, %lu ran a command\n",
                 counts().handler_calls, counts().commands_ran);
}

// The panel's host, taken from the panel address the build was given.
inline std::string panel_host() {
    auto url = tolvane::Url::parse(tolvane::config::kPanelUrl);
    if (!url) std::abort();
    return url->host();
}

// Written from the table's meaning, not from its code: the start page, the
// panel's origin and its "www." form over https on the default port, and
// the development origin over http on port 3000.
inline bool origin_is_granted(const tolvane::Url& caller) {
    static const std::string host = panel_host();
    if (caller.scheme() == tolvane::config::kAssetScheme && caller.host() == tolvane::config::kLocalAssetHost)
        return true;
    if (caller.scheme() == "https" && !caller.port() &&
        (caller.host() == host || caller.host() == "www." + host))
        return true;
    return caller.scheme() == "http" && caller.host() == "localhost" && caller.port() == 3000;
}

inline bool call_is_granted(const tolvane::bridge::CommandCall& call) {
    return (call.command == "notify" || call.command == "set_badge") && call.key == kKey &&
           call.window_label == "main" && origin_is_granted(call.caller_url);
}

struct Harness {
    tolvane::testing::RecordingApp app;
    tolvane::access::CommandAccessTable table = tolvane::access::build_command_access_table();
    tolvane::bridge::BridgeEnv env;

    Harness() {
        std::atexit(print_counts);
        env.key = kKey;
        env.local_scheme = tolvane::config::kAssetScheme;
        env.local_host = tolvane::config::kLocalAssetHost;
        // As the shell wires it.
        env.check_access = [this](const std::string& command, bool local, const tolvane::Url* url,
                                  const std::string& window, const std::string& webview) {
            tolvane::access::CallerOrigin caller = local || url == nullptr
                                                       ? tolvane::access::CallerOrigin::local()
                                                       : tolvane::access::CallerOrigin::remote(*url);
            return tolvane::access::check_command_access(table, command, caller, window, webview).has_value();
        };
        env.handle_command = [this](tolvane::bridge::CommandCall& call) {
            if (!call_is_granted(call)) std::abort();  // reached the handler without a grant
            ++counts().handler_calls;
            app.notifications.clear();
            app.main->log.clear();
            app.main->overlays.clear();
            const std::size_t before = effects();
            const bool taken = tolvane::handle_command(app, call);
            if (!taken) std::abort();  // the table lets through only commands the handler knows
            if (effects() != before) ++counts().commands_ran;
            return taken;
        };
        env.write_error_line = [](const std::string&) {};
    }

    std::size_t effects() const { return app.notifications.size() + app.main->log.size(); }
};

// "window" or "window|webview" -> the two labels.
inline std::pair<std::string, std::string> labels(std::string_view line) {
    const auto bar = line.find('|');
    if (bar == std::string_view::npos) return {std::string(line), std::string(line)};
    return {std::string(line.substr(0, bar)), std::string(line.substr(bar + 1))};
}

inline std::string_view next_line(std::string_view& in) {
    const auto end = in.find('\n');
    const std::string_view line = in.substr(0, end);
    in = end == std::string_view::npos ? std::string_view{} : in.substr(end + 1);
    return line;
}

inline Harness& harness() {
    static Harness h;
    return h;
}

}  // namespace fuzz_bridge
