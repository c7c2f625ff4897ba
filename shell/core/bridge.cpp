/*
 * Carries command calls from a page to native handlers and carries their replies back.
 * dispatch_command_call checks the call's key, then asks env.check_access. It then routes the call
 * to the channel fetch handler, to a component handler or to the program's handler, each of which
 * answers through CommandCall::respond or reject. deliver_reply_by_script turns a reply into a
 * script for the page. Bodies too large to inline are parked in the web view's ChannelCache, and
 * the page pulls them back with the channel fetch command, which fetch_channel_data serves and
 * removes. read_command_argument reads typed members of the call's JSON body and builds uniform
 * "InvalidArgs" errors.
 */
#include "bridge.hpp"

#include <unistd.h>

#include <limits>

#include "strict_json.hpp"

namespace tolvane::bridge {

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Runs over the whole expected key whatever the received text is, so the
// time taken does not tell how many leading characters were right.
bool keys_equal(std::string_view expected, std::string_view received) {
    // A length mismatch sets diff up front, and volatile keeps each OR from being folded into an
    // early exit. Example: expected "abc" and received "ab" give diff 1 from the lengths, and the
    // loop still compares all three bytes, using 0 for the missing one.
    volatile unsigned char diff = expected.size() != received.size() ? 1 : 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        unsigned char r = i < received.size() ? static_cast<unsigned char>(received[i]) : 0;
        diff = diff | static_cast<unsigned char>(static_cast<unsigned char>(expected[i]) ^ r);
    }
    return diff == 0;
}

// Neither key is ever written out: the expected one would hand the key to
// whoever reads the log, and the received one is page-controlled text.
std::string wrong_key_line(std::string_view received) {
    std::string line(kBridgeKeyField);
    line += " expected <redacted> but received ";
    // Only the length of a non-empty key is logged, as in "<redacted, 32 bytes>".
    if (received.empty())
        line += "<empty>";
    else
        line += "<redacted, " + std::to_string(received.size()) + " bytes>";
    line += '\n';
    return line;
}

void write_error_line(const BridgeEnv& env, const std::string& line) {
    // A supplied sink takes the line instead of standard error.
    if (env.write_error_line) {
        env.write_error_line(line);
        return;
    }
    std::size_t done = 0;
    // write may accept only part of the line, so the loop resumes from where it stopped until
    // everything is written or a write fails.
    while (done < line.size()) {
        ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) return;  // nothing else to do if standard error is gone
        done += static_cast<std::size_t>(n);
    }
}

std::string failure_text(std::string_view pattern_before, std::string_view value, std::string_view after) {
    std::string out(pattern_before);
    out += value;
    out += after;
    return out;
}

}  // namespace

// Names compare ASCII case-insensitively and the first matching header wins; returns null when
// none matches.
const std::string* find_header(const Headers& headers, std::string_view name) {
    for (const auto& h : headers) {
        if (iequals(h.name, name)) return &h.value;
    }
    return nullptr;
}

// Accepts an optional "+" followed by decimal digits only: "+42" gives 42, while "", "+", "-1" and
// "4x" give nothing. The running value is held in 64 bits and checked after each digit, so
// "4294967296" fails at its last digit without wrapping.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// --- replies ----------------------------------------------------------------

CommandReply CommandReply::success(const nlohmann::json& value) {
    // Serialised through strict_json, then stored as ready JSON text.
    return success_json_text(strict_json::dump(value));
}

CommandReply CommandReply::success_json_text(std::string text) {
    CommandReply r;
    r.kind = Kind::success_json;
    r.json_text = std::move(text);
    return r;
}

CommandReply CommandReply::success_bytes(Bytes bytes) {
    CommandReply r;
    r.kind = Kind::success_bytes;
    r.bytes = std::move(bytes);
    return r;
}

CommandReply CommandReply::error(nlohmann::json value) {
    CommandReply r;
    r.kind = Kind::failure;
    r.failure = std::move(value);
    return r;
}

void CommandCall::respond(CommandReply reply) {
    if (!responder) return;
    // The responder is moved out and cleared before it runs. So a second respond, including one
    // made from inside the responder, does nothing.
    Responder r = std::move(responder);
    responder = nullptr;
    r(std::move(reply));
}

// --- channel cache ------------------------------------------------------------

std::uint32_t ChannelCache::store(ReplyBody body) {
    // The mutex serialises store, take and size across threads.
    std::lock_guard lock(mutex_);
    // next_id_ wraps after the largest uint32. The loop skips ids still held, so a parked body is
    // never overwritten.
    std::uint32_t id = next_id_++;
    while (entries_.count(id) != 0) id = next_id_++;
    entries_.emplace(id, std::move(body));
    return id;
}

// take removes the entry, so each stored body can be fetched only once.
std::optional<ReplyBody> ChannelCache::take(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    ReplyBody body = std::move(it->second);
    entries_.erase(it);
    return body;
}

std::size_t ChannelCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// --- dispatch -------------------------------------------------------------------

std::optional<ComponentCommand> split_component_command(std::string_view command) {
    // Examples: "plugin:fs|read" gives component "fs" and name "read". "plugin:fs" gives "fs" with
    // an empty name. "plugin:a|b|c" gives "a" and "b", dropping what follows the second bar.
    // "notify" gives nothing.
    constexpr std::string_view prefix = "plugin:";
    if (command.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = command.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) return ComponentCommand{std::string(rest), ""};
    std::string_view name = rest.substr(bar + 1);
    name = name.substr(0, name.find('|'));
    return ComponentCommand{std::string(rest.substr(0, bar)), std::string(name)};
}

// Used in error texts: the whole text for a program command, the part after the bar for a
// component command.
std::string command_name(std::string_view command) {
    if (auto split = split_component_command(command)) return split->name;
    return std::string(command);
}

bool call_key_matches(std::string_view key, const BridgeEnv& env) {
    return keys_equal(env.key, key);
}

// With an empty local_scheme no caller counts as local; otherwise both scheme and host must be
// equal.
bool is_local_caller(const Url& caller, const BridgeEnv& env) {
    return !env.local_scheme.empty() && caller.scheme() == env.local_scheme &&
           caller.host() == env.local_host;
}

void dispatch_command_call(CommandCall call, const BridgeEnv& env) {
    // An opaque caller is never local. The flag is stored on the call, which the handlers receive.
    call.caller_is_local = !call.caller_is_opaque && is_local_caller(call.caller_url, env);

    // On a wrong key it logs a line and returns without calling reject or respond on the call.
    if (!call_key_matches(call.key, env)) {
        write_error_line(env, wrong_key_line(call.key));
        return;
    }

    // An opaque caller or a missing check_access leaves allowed false. A local caller is checked
    // with a null URL.
    bool allowed = !call.caller_is_opaque && env.check_access &&
                   env.check_access(call.command, call.caller_is_local,
                                    call.caller_is_local ? nullptr : &call.caller_url, call.window_label,
                                    call.webview_label);
    // The page fetches large replies with this command; it carries no grant
    // of its own and only ever returns what was cached for this web view.
    if (!allowed && call.command != kChannelFetchCommand) {
        call.reject(failure_text("Command ", call.command, " not allowed by ACL"));
        return;
    }

    // Commands of kChannelComponent go to fetch_channel_data, other component commands to the
    // handler registered under their component, and bare commands to handle_command. A handler
    // returning false is reported as "not found".
    if (auto split = split_component_command(call.command)) {
        if (split->component == kChannelComponent) {
            if (!fetch_channel_data(call)) call.reject(failure_text("Command ", split->name, " not found"));
            return;
        }
        auto it = env.components.find(split->component);
        if (it == env.components.end() || !it->second) {
            call.reject(failure_text("plugin ", split->component, " not found"));
            return;
        }
        if (!it->second(call)) call.reject(failure_text("Command ", split->name, " not found"));
        return;
    }

    if (!env.handle_command || !env.handle_command(call)) {
        call.reject(failure_text("Command ", call.command, " not found"));
    }
}

// --- replies by script -----------------------------------------------------------

namespace {

void run_script(WebviewLink& webview, const ScriptSink& run_in_page, std::string script) {
    if (run_in_page)
        run_in_page(std::move(script));
    else
        webview.eval_script(std::move(script));
}

}  // namespace

// Builds runCallback(id, value). The value is the JSON text itself, or a JSON.parse of it quoted
// as a single-quoted literal when that is allowed.
std::string format_callback_script(std::uint32_t id, std::string_view json_text, std::size_t json_parse_cap) {
    std::string script = "window.";
    script += kPageBridgeObject;
    script += ".runCallback(";
    script += std::to_string(id);
    script += ", ";
    // Example: {"a":"it's"} over the threshold becomes JSON.parse('{"a":"it\'s"}'). A JSON "\n"
    // escape (backslash, n) becomes backslash, backslash, n, so JSON.parse receives the same two
    // characters. Short text, text not starting with "{" or "[", or a quoted form reaching
    // json_parse_cap is inserted raw.
    if (json_text.size() > kJsonParseFormThreshold && (json_text[0] == '{' || json_text[0] == '[')) {
        std::string form = "JSON.parse('";
        form.reserve(json_text.size() + json_text.size() / 8 + 16);
        for (char c : json_text) {
            // Only the escapes a single-quoted literal needs. Line breaks can
            // only be whitespace between JSON tokens, but a raw one would end
            // the literal and lose the reply.
            if (c == '\\' || c == '\'') {
                form += '\\';
                form += c;
            } else if (c == '\n') {
                form += "\\n";
            } else if (c == '\r') {
                form += "\\r";
            } else {
                form += c;
            }
        }
        form += "')";
        if (form.size() < json_parse_cap) {
            script += form;
            script += ')';
            return script;
        }
    }
    script += json_text;
    script += ')';
    return script;
}

// Bytes 1, 2, 255 give "[1,2,255]"; no bytes give "[]".
std::string bytes_as_json_array(const Bytes& bytes) {
    std::string out = "[";
    out.reserve(bytes.size() * 4 + 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += ',';
        out += std::to_string(bytes[i]);
    }
    out += ']';
    return out;
}

void send_channel_data(WebviewLink& webview, std::uint32_t callback_id, ReplyBody body,
                       const ScriptSink& run_in_page) {
    auto run = [&](std::string script) { run_script(webview, run_in_page, std::move(script)); };
    std::string run_callback =
        "window." + std::string(kPageBridgeObject) + ".runCallback(" + std::to_string(callback_id) + ", ";
    // Small bodies go inline: bytes as a new Uint8Array's buffer, JSON text spliced in raw. Larger
    // ones are parked in the web view's ChannelCache. The script then invokes the fetch command
    // with the id in a header and hands the response to the callback.
    if (auto* bytes = std::get_if<Bytes>(&body); bytes && bytes->size() <= kChannelInlineBytesMax) {
        run(run_callback + "new Uint8Array(" + bytes_as_json_array(*bytes) + ").buffer)");
        return;
    }
    if (auto* text = std::get_if<std::string>(&body); text && text->size() <= kChannelInlineJsonMax) {
        run(run_callback + *text + ")");
        return;
    }
    std::uint32_t id = webview.channels().store(std::move(body));
    std::string script = "window.";
    script += kPageBridgeObject;
    script += ".invoke('";
    script += kChannelFetchCommand;
    script += "', null, { headers: { '";
    script += kChannelIdHeader;
    script += "': '" + std::to_string(id) + "' } }).then((response) => window.";
    script += kPageBridgeObject;
    script += ".runCallback(" + std::to_string(callback_id) + ", response)).catch(console.error)";
    run(std::move(script));
}

void deliver_reply_by_script(WebviewLink& webview, const ScriptRoute& route, CommandReply reply,
                             const ScriptSink& run_in_page) {
    auto run = [&](std::string script) { run_script(webview, run_in_page, std::move(script)); };
    // The fetch command's own reply never goes through the channel. Otherwise a large fetched body
    // would be parked again and fetched again without end.
    bool channel_open = route.command != kChannelFetchCommand && !route.custom_protocol_ipc_blocked;
    switch (reply.kind) {
        case CommandReply::Kind::failure:
            // Failures are always delivered inline to the failure callback.
            run(format_callback_script(route.failure_id, strict_json::dump(reply.failure)));
            return;
        case CommandReply::Kind::success_json: {
            const std::string& text = reply.json_text;
            // Only object or array JSON may go through the channel; scalars and empty text are
            // inlined.
            if (channel_open && !text.empty() && (text[0] == '{' || text[0] == '[')) {
                send_channel_data(webview, route.success_id, std::move(reply.json_text), run_in_page);
            } else {
                run(format_callback_script(route.success_id, text));
            }
            return;
        }
        case CommandReply::Kind::success_bytes:
            if (channel_open) {
                send_channel_data(webview, route.success_id, std::move(reply.bytes), run_in_page);
            } else {
                // With the channel closed, bytes reach the page as a plain array of numbers, not
                // an ArrayBuffer.
                run(format_callback_script(route.success_id, bytes_as_json_array(reply.bytes)));
            }
            return;
    }
}

// Returns false only when the command's name is not "fetch", which dispatch reports as "not
// found". It returns true once a reply or a rejection has been sent.
bool fetch_channel_data(CommandCall& call) {
    auto split = split_component_command(call.command);
    if (!split || split->name != "fetch") return false;
    const std::string* header = find_header(call.headers, kChannelIdHeader);
    auto id = header ? parse_u32_decimal(*header) : std::nullopt;
    if (!id) {
        call.reject("missing channel id header");
        return true;
    }
    auto webview = call.webview.lock();
    // The web view is held weakly; if it is gone, or the id was already taken, the answer is "data
    // not found".
    auto body = webview ? webview->channels().take(*id) : std::nullopt;
    if (!body) {
        call.reject("data not found");
        return true;
    }
    // The body holds either JSON text or Bytes and is answered in the same form.
    if (auto* text = std::get_if<std::string>(&*body)) {
        call.respond(CommandReply::success_json_text(std::move(*text)));
    } else {
        call.respond(CommandReply::success_bytes(std::get<Bytes>(std::move(*body))));
    }
    return true;
}

// --- arguments -------------------------------------------------------------------

namespace {

// Example: "invalid args `path` for command `read`: ...", with kind "InvalidArgs".
Error invalid_args(std::string_view member, const CommandCall& call, std::string_view text) {
    std::string message = "invalid args `";
    message += member;
    message += "` for command `";
    message += command_name(call.command);
    message += "`: ";
    message += text;
    return Error{"InvalidArgs", std::move(message)};
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
    return "invalid type: " + strict_json::describe_unexpected(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
    return "invalid value: " + strict_json::describe_unexpected(found) + ", expected " +
           std::string(expected);
}

// Steps shared by every type: the member's value, or the failure text.
Result<const nlohmann::json*> find_argument(const CommandCall& call, std::string_view name) {
    std::string cmd = command_name(call.command);
    if (name.empty()) {
        return invalid_args(name, call,
                            "command " + cmd + " has an argument with no name with a non-optional value");
    }
    // A bytes body has no members. A non-object JSON body and an absent key both give "missing
    // required key". The returned pointer points into call.body, so it is valid only while the
    // call lives.
    const auto* json = std::get_if<nlohmann::json>(&call.body);
    if (json == nullptr) {
        return invalid_args(name, call,
                            "command " + cmd + " expected a value for key " + std::string(name) +
                                " but the IPC call used a bytes payload");
    }
    if (json->is_object()) {
        auto it = json->find(std::string(name));
        if (it != json->end()) return &*it;
    }
    return invalid_args(name, call, "command " + cmd + " missing required key " + std::string(name));
}

template <typename Unsigned>
Result<Unsigned> read_unsigned(const CommandCall& call, std::string_view name, std::string_view expected) {
    auto found = find_argument(call, name);
    if (!found.ok()) return found.error();
    const nlohmann::json& v = **found;
    constexpr auto max = std::numeric_limits<Unsigned>::max();
    // nlohmann reports unsigned numbers as integers too, so the unsigned case must be checked
    // first. A value above the target's maximum, such as 4294967296 for u32, is an invalid value.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() <= max) return static_cast<Unsigned>(v.get<std::uint64_t>());
        return invalid_args(name, call, invalid_value(v, expected));
    }
    if (v.is_number_integer()) {
        // Negative: an integer out of range, not a wrong type.
        if (v.get<std::int64_t>() >= 0) return static_cast<Unsigned>(v.get<std::int64_t>());
        return invalid_args(name, call, invalid_value(v, expected));
    }
    return invalid_args(name, call, invalid_type(v, expected));
}

}  // namespace

template <>
Result<std::string> read_command_argument<std::string>(const CommandCall& call, std::string_view name) {
    auto found = find_argument(call, name);
    if (!found.ok()) return found.error();
    if (!(*found)->is_string()) return invalid_args(name, call, invalid_type(**found, "a string"));
    return (*found)->get<std::string>();
}

template <>
Result<std::int64_t> read_command_argument<std::int64_t>(const CommandCall& call, std::string_view name) {
    auto found = find_argument(call, name);
    if (!found.ok()) return found.error();
    const nlohmann::json& v = **found;
    // Example: 9223372036854775808, stored unsigned, is above the int64 maximum and fails as an
    // invalid "i64" value; 5 stored unsigned gives 5.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
        return invalid_args(name, call, invalid_value(v, "i64"));
    }
    // Negative numbers are stored as signed and are returned as they are.
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return invalid_args(name, call, invalid_type(v, "i64"));
}

template <>
Result<std::uint64_t> read_command_argument<std::uint64_t>(const CommandCall& call, std::string_view name) {
    return read_unsigned<std::uint64_t>(call, name, "u64");
}

template <>
Result<std::uint32_t> read_command_argument<std::uint32_t>(const CommandCall& call, std::string_view name) {
    return read_unsigned<std::uint32_t>(call, name, "u32");
}

template <>
Result<bool> read_command_argument<bool>(const CommandCall& call, std::string_view name) {
    auto found = find_argument(call, name);
    if (!found.ok()) return found.error();
    if (!(*found)->is_boolean()) return invalid_args(name, call, invalid_type(**found, "a boolean"));
    return (*found)->get<bool>();
}

template <>
Result<nlohmann::json> read_command_argument<nlohmann::json>(const CommandCall& call, std::string_view name) {
    auto found = find_argument(call, name);
    if (!found.ok()) return found.error();
    // Returns a copy of the member, whatever its JSON type.
    return **found;
}

void reject_with(CommandCall& call, const Error& error) {
    // Only the message is passed on; the error's kind is dropped.
    call.reject(error.message);
}

}  // namespace tolvane::bridge
