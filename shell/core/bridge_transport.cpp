// The two ways a call reaches the bridge: the command endpoint and the
// message channel. Both end in dispatch_command_call.
#include <glib.h>

#include "bridge.hpp"
#include "strict_json.hpp"

namespace tolvane::bridge {

namespace {

// Callers test is_hex first; hex_value then maps the pair to a byte, so "%3A" gives 3 * 16 + 10 =
// 58, which is ':'.
bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Valid text comes back unchanged. Otherwise GLib builds a repaired copy with replacement
// characters in place of bad sequences, and that copy is freed once it has been copied out.
std::string valid_utf8(const std::string& bytes) {
    if (g_utf8_validate_len(bytes.data(), static_cast<gsize>(bytes.size()), nullptr)) return bytes;
    gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

// Header values as the endpoint accepts them: tab and visible ASCII only.
bool is_visible_ascii(std::string_view value) {
    // Control bytes other than tab, DEL, and every byte of 128 or more fail the check, so a value
    // holding non-ASCII UTF-8 counts as absent or invalid.
    for (unsigned char c : value) {
        if (c != '\t' && (c < 32 || c > 126)) return false;
    }
    return true;
}

// The HTTP token characters: letters, digits and the fifteen listed symbols, but never space, "/",
// ";", "=" or a quote.
bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// One parsed Content-Type value. Any parameter sets has_parameters, and is() then refuses the
// match, so "application/json; charset=utf-8" does not count as JSON.
struct MediaType {
    std::string type;     // lower case
    std::string subtype;  // lower case
    bool has_parameters = false;
    std::string text;  // as written

    bool is(std::string_view t, std::string_view s) const {
        return type == t && subtype == s && !has_parameters;
    }
};

// Lower-cases ASCII letters only; other bytes pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// type "/" subtype *( OWS ";" OWS name "=" ( token / quoted-string ) )
std::optional<MediaType> parse_media_type(std::string_view value) {
    // Optional whitespace: spaces and tabs only.
    auto ows = [&](std::size_t& i) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    };
    auto token = [&](std::size_t& i) {
        std::size_t start = i;
        while (i < value.size() && is_token_char(value[i])) ++i;
        return value.substr(start, i - start);
    };
    std::size_t i = 0;
    ows(i);
    // The position is taken after the leading whitespace, so the stored text leaves it out.
    std::size_t begin = i;
    MediaType mt;
    auto type = token(i);
    // A type must be a non-empty token followed at once by "/"; "json" or " /json" is refused.
    if (type.empty() || i >= value.size() || value[i] != '/') return std::nullopt;
    ++i;
    auto subtype = token(i);
    if (subtype.empty()) return std::nullopt;
    mt.type = lower(type);
    mt.subtype = lower(subtype);
    // Each pass reads one "; name=value" parameter. The loop ends only where the value is used up
    // after optional whitespace.
    for (;;) {
        std::size_t before = i;
        ows(i);
        if (i == value.size()) {
            // Trailing whitespace is put back outside the text: "text/plain  " is stored as
            // "text/plain".
            i = before;
            break;
        }
        if (value[i] != ';') return std::nullopt;
        ++i;
        ows(i);
        // The name must be a token followed directly by "=", with no whitespace between them.
        if (token(i).empty() || i >= value.size() || value[i] != '=') return std::nullopt;
        ++i;
        // A quoted value lets a backslash skip the next character, so "\"" does not close it. An
        // unclosed quote, or one ending in a lone backslash, refuses the whole header.
        if (i < value.size() && value[i] == '"') {
            ++i;
            bool closed = false;
            while (i < value.size()) {
                if (value[i] == '\\' && i + 1 < value.size()) {
                    i += 2;
                } else if (value[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    ++i;
                }
            }
            if (!closed) return std::nullopt;
        } else if (token(i).empty()) {
            return std::nullopt;
        }
        mt.has_parameters = true;
    }
    mt.text = std::string(value.substr(begin, i - begin));
    return mt;
}

// A plain-text error body; send_scheme_reply adds the CORS headers later.
SchemeResponse text_response(int status, std::string_view text) {
    SchemeResponse r;
    r.status = status;
    r.headers.push_back({"Content-Type", "text/plain"});
    r.body.assign(text.begin(), text.end());
    return r;
}

// One of the bridge headers or "Origin": present, and tab/visible ASCII.
Result<std::string> required_header(const Headers& headers, std::string_view name, std::string_view label) {
    // The first header of that name in any case wins. The messages differ: an absent header is
    // named by its header name, a bad value by its label.
    const std::string* value = find_header(headers, name);
    if (value == nullptr) return Error{"Request", "missing " + std::string(name) + " header"};
    if (!is_visible_ascii(*value))
        return Error{"Request", std::string(label) + " header value must be a string"};
    return *value;
}

// parse_u32_decimal takes an optional "+", so "+42" gives 42, while "4294967296" or "-1" is
// refused as not numeric.
Result<std::uint32_t> callback_header(const Headers& headers, std::string_view name, std::string_view label) {
    auto value = required_header(headers, name, label);
    if (!value.ok()) return value.error();
    auto id = parse_u32_decimal(*value);
    if (!id) return Error{"Request", std::string(label) + " header value must be a numeric string"};
    return *id;
}

// Reads the request into a call, or gives the text of the first failure.
Result<CommandCall> read_command_request(const SchemeRequest& request) {
    CommandCall call;
    call.command = command_from_uri(request.uri);

    // With no Content-Type, or one with non-visible bytes, the body is read as raw bytes.
    MediaType media{"application", "octet-stream", false, "application/octet-stream"};
    const std::string* content_type = find_header(request.headers, "Content-Type");
    if (content_type != nullptr && is_visible_ascii(*content_type)) {
        auto parsed = parse_media_type(*content_type);
        // A Content-Type that does not parse stops the call before any other header is looked at.
        if (!parsed) return Error{"Request", "unknown content type"};
        media = std::move(*parsed);
    }

    // The checks run in a fixed order: content type, key, Origin, success callback, failure
    // callback, body. The page sees only the first failure.
    auto key = required_header(request.headers, kBridgeKeyHeader, kBridgeKeyLabel);
    if (!key.ok()) return key.error();
    call.key = std::move(*key);

    auto origin = required_header(request.headers, "Origin", "Origin");
    if (!origin.ok()) return origin.error();
    auto url = Url::parse(*origin);
    // Origin must parse as a URL; it becomes the caller address that the access check judges.
    if (!url.ok()) return Error{"Request", "Origin header is not a valid URL"};
    call.caller_url = std::move(*url);

    auto success = callback_header(request.headers, kSuccessCallbackHeader, kSuccessCallbackLabel);
    if (!success.ok()) return success.error();
    call.success_id = *success;
    auto failure = callback_header(request.headers, kFailureCallbackHeader, kFailureCallbackLabel);
    if (!failure.ok()) return failure.error();
    call.failure_id = *failure;

    if (media.is("application", "octet-stream")) {
        call.body = request.body;
    } else if (media.is("application", "json")) {
        if (request.body.empty()) {
            // An empty JSON body counts as an empty object, not as a parse error.
            call.body = nlohmann::json::object();
        } else {
            std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
            auto value = strict_json::parse_value(text);
            // The strict reader's error is returned as it stands, and its message becomes the 500
            // body.
            if (!value.ok()) return value.error();
            call.body = std::move(*value);
        }
    } else {
        // For example "text/plain" gives "content type text/plain is not implemented", using the
        // text as written in the header.
        return Error{"Request", "content type " + media.text + " is not implemented"};
    }

    // Every request header is passed on unchanged to the handler.
    call.headers = request.headers;
    return call;
}

}  // namespace

std::string command_from_uri(std::string_view uri) {
    std::string_view path;
    auto scheme_end = uri.find("://");
    if (scheme_end != std::string_view::npos) {
        std::string_view rest = uri.substr(scheme_end + 3);
        auto slash = rest.find_first_of("/?#");
        // When the authority ends in "?", "#" or the end of the text, the path is empty and
        // becomes "/", so the command is "".
        path =
            (slash == std::string_view::npos || rest[slash] != '/') ? std::string_view{} : rest.substr(slash);
    } else {
        path = uri;
    }
    // The query and fragment are dropped before decoding, so an encoded "%3F" stays part of the
    // command.
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) path = "/";
    path.remove_prefix(1);

    std::string decoded;
    decoded.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Only a "%" followed by two hex digits is decoded. "%4" or "%zz" stays literal text.
        if (path[i] == '%' && i + 2 < path.size() && is_hex(path[i + 1]) && is_hex(path[i + 2])) {
            decoded += static_cast<char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    // Decoded escapes may form invalid UTF-8 (for example "%FF"), which is repaired here.
    return valid_utf8(decoded);
}

// The status is always 200. Success or failure shows only in the reply-status header ("ok" or
// "error"); a failure's JSON value is written out by the strict writer.
SchemeResponse build_scheme_reply(const CommandReply& reply) {
    SchemeResponse r;
    r.status = 200;
    r.headers.push_back({std::string(kReplyStatusHeader), reply.is_success() ? "ok" : "error"});
    switch (reply.kind) {
        case CommandReply::Kind::success_json:
            r.headers.push_back({"Content-Type", "application/json"});
            r.body.assign(reply.json_text.begin(), reply.json_text.end());
            break;
        case CommandReply::Kind::success_bytes:
            r.headers.push_back({"Content-Type", "application/octet-stream"});
            r.body = reply.bytes;
            break;
        case CommandReply::Kind::failure: {
            r.headers.push_back({"Content-Type", "application/json"});
            std::string text = strict_json::dump(reply.failure);
            r.body.assign(text.begin(), text.end());
            break;
        }
    }
    return r;
}

void send_scheme_reply(const SchemeResponder& respond, SchemeResponse response) {
    // The expose header lets page script read the reply-status header across origins; without it a
    // page could not tell a failure from a success.
    response.headers.push_back({"Access-Control-Allow-Origin", "*"});
    response.headers.push_back({"Access-Control-Expose-Headers", std::string(kReplyStatusHeader)});
    // An empty responder drops the response after the headers are added.
    if (respond) respond(std::move(response));
}

void serve_command_scheme(const SchemeRequest& request, const std::shared_ptr<WebviewLink>& webview,
                          const BridgeEnv& env, SchemeResponder respond) {
    // A preflight is answered with any request header allowed, before the web view or the body is
    // checked.
    if (request.method == "OPTIONS") {
        SchemeResponse r;
        r.headers.push_back({"Access-Control-Allow-Headers", "*"});
        send_scheme_reply(respond, std::move(r));
        return;
    }
    if (request.method != "POST") {
        send_scheme_reply(respond, text_response(405, "only POST and OPTIONS are allowed"));
        return;
    }
    // A web view that is gone gets a 500. A request that cannot be read also gets a 500, whose
    // body is the first failure's text.
    if (!webview) {
        send_scheme_reply(respond, text_response(500, "failed to acquire webview reference"));
        return;
    }
    auto call = read_command_request(request);
    if (!call.ok()) {
        send_scheme_reply(respond, text_response(500, call.error().message));
        return;
    }
    call->window_label = webview->window_label();
    call->webview_label = webview->webview_label();
    call->webview = webview;
    // respond moves into the call's responder. When dispatch drops the call at the key check, the
    // responder is never run and respond is never called.
    call->responder = [respond = std::move(respond)](const CommandReply& reply) {
        send_scheme_reply(respond, build_scheme_reply(reply));
    };
    dispatch_command_call(std::move(*call), env);
}

// --- the message channel ----------------------------------------------------

namespace {

// Reader failures carry kind "Json"; their message is the text the page sees.
Error reader_error(std::string text) {
    return Error{"Json", std::move(text)};
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
    return "invalid type: " + strict_json::describe_unexpected(found) + ", expected " + std::string(expected);
}

Result<std::uint32_t> read_u32(const nlohmann::json& v) {
    // Example: 7 passes; -1 or 4294967296 gives "invalid value"; 1.5 or "7" gives "invalid type",
    // since neither is an integer.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFu) {
        return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    }
    if (v.is_number_unsigned() || v.is_number_integer()) {
        return reader_error("invalid value: " + strict_json::describe_unexpected(v) + ", expected u32");
    }
    return reader_error(invalid_type(v, "u32"));
}

Result<void> read_options(const nlohmann::json& v, PageMessage& out) {
    // Options may be null or left out. A null headers member counts as no headers, and unknown
    // option members are ignored.
    if (v.is_null()) return success();
    if (!v.is_object()) return reader_error(invalid_type(v, "struct CallOptions"));
    if (auto h = v.find("headers"); h != v.end() && !h->is_null()) {
        if (!h->is_object()) return reader_error(invalid_type(*h, "a map"));
        for (const auto& [name, value] : h->items()) {
            if (!value.is_string()) return reader_error(invalid_type(value, "a string"));
            out.headers.push_back({name, value.get<std::string>()});
        }
    }
    if (auto b = v.find("customProtocolIpcBlocked"); b != v.end()) {
        if (!b->is_boolean()) return reader_error(invalid_type(*b, "a boolean"));
        out.custom_protocol_ipc_blocked = b->get<bool>();
    }
    return success();
}

// Field `index` of the call object (order of the array form).
Result<void> read_field(std::size_t index, const nlohmann::json& v, PageMessage& out) {
    // Indexes follow kFieldNames: 0 cmd, 1 callback, 2 error, 3 payload, 4 options, and any other
    // index is the key field.
    switch (index) {
        case 0:
            if (!v.is_string()) return reader_error(invalid_type(v, "a string"));
            out.command = v.get<std::string>();
            return success();
        case 1: {
            auto id = read_u32(v);
            if (!id.ok()) return id.error();
            out.success_id = *id;
            return success();
        }
        case 2: {
            auto id = read_u32(v);
            if (!id.ok()) return id.error();
            out.failure_id = *id;
            return success();
        }
        case 3:
            // The payload is taken as any JSON value without checks.
            out.payload = v;
            return success();
        case 4:
            return read_options(v, out);
        default:
            if (!v.is_string()) return reader_error(invalid_type(v, "a string"));
            out.key = v.get<std::string>();
            return success();
    }
}

// The names and their order must match read_field's indexes and the array form.
constexpr std::size_t kFieldCount = 6;
constexpr std::string_view kFieldNames[kFieldCount] = {"cmd",     "callback", "error",
                                                       "payload", "options",  kBridgeKeyField};

}  // namespace

Result<PageMessage> read_page_message(std::string_view text) {
    auto doc = strict_json::parse(text, true);
    if (!doc.ok()) return doc.error();
    PageMessage out;

    if (doc->value.is_array()) {
        const auto& items = doc->value;
        // The array form must have exactly six elements, null options included.
        if (items.size() != kFieldCount) {
            return reader_error("invalid length " + std::to_string(items.size()) +
                                ", expected struct CallMessage with 6 elements");
        }
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            auto r = read_field(i, items[i], out);
            if (!r.ok()) return r.error();
        }
        return out;
    }
    if (!doc->root_is_object) return reader_error(invalid_type(doc->value, "struct CallMessage"));

    // Members in document order, as a streaming reader meets them; unknown
    // members are ignored.
    bool seen[kFieldCount] = {};
    // Duplicates are found by walking the members in document order; a repeated known name is
    // refused, while a repeated unknown name is not.
    for (auto& [name, value] : doc->root_members) {
        std::size_t index = kFieldCount;
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            if (name == kFieldNames[i]) index = i;
        }
        if (index == kFieldCount) continue;
        if (seen[index]) return reader_error("duplicate field `" + name + "`");
        seen[index] = true;
        auto r = read_field(index, value, out);
        if (!r.ok()) return r.error();
    }
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        // Only options (index 4) may be left out. The error names the first missing field in field
        // order.
        if (!seen[i] && i != 4) return reader_error("missing field `" + std::string(kFieldNames[i]) + "`");
    }
    return out;
}

namespace {

// A forward-only reader of JSON tokens, for read_call_ids: it skips values
// without building them, so depth and unreadable strings cost it nothing.
class TokenScanner {
public:
    explicit TokenScanner(std::string_view text) : text_(text) {}

    bool at_end() {
        skip_space();
        return at_ == text_.size();
    }
    bool take(char c) {
        skip_space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // A string token; its text when it holds no escape.
    std::optional<std::optional<std::string_view>> string() {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
        std::size_t start = ++at_;
        bool escaped = false;
        while (at_ < text_.size() && text_[at_] != '"') {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (text_[at_] == '\\') {
                escaped = true;
                ++at_;
            }
            ++at_;
        }
        if (at_ >= text_.size()) return std::nullopt;
        std::string_view inside = text_.substr(start, at_ - start);
        ++at_;
        return escaped ? std::optional<std::string_view>() : std::optional<std::string_view>(inside);
    }
    // A number, true, false or null token as written.
    std::optional<std::string_view> scalar() {
        skip_space();
        std::size_t start = at_;
        while (at_ < text_.size() &&
               std::string_view(",:{}[]\" \t\r\n").find(text_[at_]) == std::string_view::npos)
            ++at_;
        if (at_ == start) return std::nullopt;
        return text_.substr(start, at_ - start);
    }
    // Skips one value of any kind.
    bool skip_value() {
        skip_space();
        if (at_ >= text_.size()) return false;
        if (text_[at_] == '"') return string().has_value();
        if (text_[at_] != '{' && text_[at_] != '[') return scalar().has_value();
        std::size_t depth = 0;
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c == '"') {
                if (!string()) return false;
                continue;
            }
            ++at_;
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return true;
        }
        return false;
    }

private:
    void skip_space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n'))
            ++at_;
    }
    std::string_view text_;
    std::size_t at_ = 0;
};

// A JSON number cannot start with "+", so "+5" is refused here even though parse_u32_decimal would
// accept it.
std::optional<std::uint32_t> plain_u32(std::optional<std::string_view> token) {
    if (!token || token->empty() || (*token)[0] == '+') return std::nullopt;
    return parse_u32_decimal(*token);
}

}  // namespace

// Each of the three names must appear exactly once, with a usable value. A duplicate, an escaped
// name, a string id or text after the closing brace gives nothing, and so does "{}".
std::optional<CallIds> read_call_ids(std::string_view text) {
    TokenScanner scan(text);
    if (!scan.take('{')) return std::nullopt;
    std::optional<std::uint32_t> success;
    std::optional<std::uint32_t> failure;
    std::optional<std::string> key;
    int seen_success = 0, seen_failure = 0, seen_key = 0;
    if (!scan.take('}')) {
        do {
            auto name = scan.string();
            // Any member name containing an escape ends the scan, because it cannot be compared.
            if (!name || !*name || !scan.take(':')) return std::nullopt;
            if (**name == "callback") {
                ++seen_success;
                success = plain_u32(scan.scalar());
            } else if (**name == "error") {
                ++seen_failure;
                failure = plain_u32(scan.scalar());
            } else if (**name == kBridgeKeyField) {
                ++seen_key;
                auto value = scan.string();
                // A key containing an escape still counts as seen but leaves key empty, so the
                // result is nothing.
                if (value && *value) key = std::string(**value);
            } else if (!scan.skip_value()) {
                return std::nullopt;
            }
        } while (scan.take(','));
        if (!scan.take('}')) return std::nullopt;
    }
    if (!scan.at_end() || seen_success != 1 || seen_failure != 1 || seen_key != 1 || !success || !failure ||
        !key)
        return std::nullopt;
    return CallIds{*success, *failure, std::move(*key)};
}

std::string console_error_script(std::string_view text) {
    // The text is written as a JSON string literal, so quotes and line breaks in it cannot break
    // the script.
    return "console.error(" + strict_json::dump(nlohmann::json(std::string(text))) + ")";
}

Result<std::optional<Url>> message_caller(const MessageSender& sender) {
    auto url = Url::parse(sender.url);
    if (!url.ok()) return url.error();
    if (!sender.origin) return std::optional<Url>(std::move(*url));
    auto origin = Url::parse(*sender.origin);
    if (!origin.ok() || !origin->has_host()) return std::optional<Url>();  // opaque
    bool same = url->scheme() == origin->scheme() && url->has_host() && url->host() == origin->host() &&
                url->port_or_default() == origin->port_or_default();
    return std::optional<Url>(same ? std::move(*url) : std::move(*origin));
}

void receive_page_message(const std::shared_ptr<WebviewLink>& webview, std::string_view text,
                          const MessageSender& sender, const BridgeEnv& env) {
    // Without a web view, or with an unreadable sender address, the text is dropped and nothing is
    // sent back.
    if (!webview) return;
    auto caller = message_caller(sender);
    if (!caller.ok()) return;
    auto message = read_page_message(text);
    if (!message.ok()) {
        // The reader's text goes to the posting document's console whatever
        // key the text carries: it tells the page only about what it wrote.
        // Where the ids and the run's key can still be read, the call also
        // fails with that text, as the endpoint answers a body it cannot
        // read: the page's own transport writes such texts (a payload nested
        // too deep, a lone surrogate), and its call would otherwise never
        // end. A posted text is answered by one script at most, so the
        // console line and the failure travel together.
        const std::string& reason = message.error().message;
        std::string script = console_error_script(reason);
        // With a wrong or unreadable key, only the console line is sent. With the run's key, the
        // failure callback also gets the reason as a JSON string.
        if (auto ids = read_call_ids(text); ids && call_key_matches(ids->key, env))
            script +=
                ";" + format_callback_script(ids->failure_id, strict_json::dump(nlohmann::json(reason)));
        if (sender.run_script)
            sender.run_script(std::move(script));
        else
            webview->eval_script(std::move(script));
        return;
    }
    CommandCall call;
    call.command = std::move(message->command);
    call.success_id = message->success_id;
    call.failure_id = message->failure_id;
    call.body = std::move(message->payload);
    call.headers = std::move(message->headers);
    call.key = std::move(message->key);
    // message_caller has already parsed sender.url successfully, so the parse below always yields
    // a value.
    if (*caller) {
        call.caller_url = std::move(**caller);
    } else {
        // Judged as no origin at all; the address is kept only as a record.
        call.caller_is_opaque = true;
        call.caller_url = *Url::parse(sender.url);
    }
    call.window_label = webview->window_label();
    call.webview_label = webview->webview_label();
    call.custom_protocol_ipc_blocked = message->custom_protocol_ipc_blocked;
    call.webview = webview;
    // The route is copied before the call moves into dispatch, because the responder needs it
    // after that.
    ScriptRoute route{call.command, call.success_id, call.failure_id, call.custom_protocol_ipc_blocked};
    // The responder holds only a weak reference, so a reply that arrives after the web view is
    // gone is dropped. The sender's run_script is copied so the reply goes to the posting
    // document.
    call.responder = [weak = std::weak_ptr<WebviewLink>(webview), route = std::move(route),
                      run = sender.run_script](CommandReply reply) {
        if (auto link = weak.lock()) deliver_reply_by_script(*link, route, std::move(reply), run);
    };
    dispatch_command_call(std::move(call), env);
}

void receive_page_message(const std::shared_ptr<WebviewLink>& webview, std::string_view text,
                          std::string_view source_url, const BridgeEnv& env) {
    // With no origin the caller is judged by the address, and with an empty runner replies go to
    // the top document.
    receive_page_message(webview, text, MessageSender{std::string(source_url), std::nullopt, {}}, env);
}

}  // namespace tolvane::bridge
