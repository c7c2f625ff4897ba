// The native half of the page command bridge: pages call named commands,
// either as an HTTP POST to the command endpoint or as JSON text posted
// through the web view's message channel. Everything here is plain data and
// decisions; the GTK layer only moves requests, messages and scripts in and
// out, so every status, header and text a page sees is fixed in this file
// and its tests.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "result.hpp"
#include "url.hpp"
#include "webext_protocol.hpp"

namespace tolvane::bridge {

// Names the page scripts and the native side share.
using tolvane::kPageBridgeObject;
inline constexpr std::string_view kBridgeKeyField = "__TOLVANE_INVOKE_KEY__";
inline constexpr std::string_view kBridgeKeyHeader = "Tolvane-Invoke-Key";
inline constexpr std::string_view kBridgeKeyLabel = "Tolvane invoke key";
inline constexpr std::string_view kSuccessCallbackHeader = "Tolvane-Callback";
inline constexpr std::string_view kSuccessCallbackLabel = "Tolvane callback";
inline constexpr std::string_view kFailureCallbackHeader = "Tolvane-Error";
inline constexpr std::string_view kFailureCallbackLabel = "Tolvane error callback";
inline constexpr std::string_view kReplyStatusHeader = "Tolvane-Response";
inline constexpr std::string_view kChannelIdHeader = "Tolvane-Channel-Id";
inline constexpr std::string_view kChannelComponent = "__TOLVANE_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__TOLVANE_CHANNEL__|fetch";

// Replies larger than this that are an object or array are handed to the
// page as a JSON.parse string, which engines parse faster than a literal.
inline constexpr std::size_t kJsonParseFormThreshold = 10240;
// The longest JSON.parse form, just under the engines' string length limit.
inline constexpr std::size_t kJsonParseFormCap = 1073741822;
// On the channel route, bodies above these sizes are not put into a script
// but cached and fetched by the page.
inline constexpr std::size_t kChannelInlineBytesMax = 1023;
inline constexpr std::size_t kChannelInlineJsonMax = 8191;

using Bytes = std::vector<std::uint8_t>;

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// The first header of that name, compared without regard to ASCII case.
const std::string* find_header(const Headers& headers, std::string_view name);

// The decimal form the callback and channel-id headers use: an optional
// "+", then digits, at most 4294967295.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// A reply body: JSON text or raw bytes.
using ReplyBody = std::variant<std::string, Bytes>;

struct CommandReply {
    enum class Kind { success_json, success_bytes, failure };
    Kind kind = Kind::success_json;
    std::string json_text;   // success_json
    Bytes bytes;             // success_bytes
    nlohmann::json failure;  // failure

    static CommandReply success(const nlohmann::json& value);
    // `text` must have been written by a JSON writer: it may end up
    // evaluated in the page as a script literal.
    static CommandReply success_json_text(std::string text);
    static CommandReply success_bytes(Bytes bytes);
    static CommandReply error(nlohmann::json value);

    bool is_success() const { return kind != Kind::failure; }
    bool operator==(const CommandReply&) const = default;
};

// Large replies waiting for the page to fetch them, per web view.
class ChannelCache {
public:
    explicit ChannelCache(std::uint32_t first_id = 0) : next_id_(first_id) {}

    // Stores `body` under the next id not in use and returns that id.
    std::uint32_t store(ReplyBody body);
    // Removes and returns the entry, if there is one.
    std::optional<ReplyBody> take(std::uint32_t id);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::uint32_t next_id_;
    std::unordered_map<std::uint32_t, ReplyBody> entries_;
};

// What the bridge needs of one web view. The GTK layer implements it.
class WebviewLink {
public:
    WebviewLink(std::string window_label, std::string webview_label)
        : window_label_(std::move(window_label)), webview_label_(std::move(webview_label)) {}
    virtual ~WebviewLink() = default;
    WebviewLink(const WebviewLink&) = delete;
    WebviewLink& operator=(const WebviewLink&) = delete;

    const std::string& window_label() const { return window_label_; }
    const std::string& webview_label() const { return webview_label_; }

    // Runs `script` in the web view's top document. Callable from any
    // thread; failures are ignored.
    virtual void eval_script(std::string script) = 0;

    ChannelCache& channels() { return channels_; }

private:
    std::string window_label_;
    std::string webview_label_;
    ChannelCache channels_;
};

using Responder = std::function<void(CommandReply)>;

// Runs a script in one document of a web view. Callable from any thread;
// failures are ignored.
using ScriptSink = std::function<void(std::string script)>;

// One page call, from its arrival until it is answered.
struct CommandCall {
    std::string command;
    std::uint32_t success_id = 0;
    std::uint32_t failure_id = 0;
    std::variant<nlohmann::json, Bytes> body;
    Headers headers;
    std::string key;
    Url caller_url;
    std::string window_label;
    std::string webview_label;
    bool caller_is_local = false;  // set by dispatch_command_call
    // The calling document's origin is opaque (a sandboxed document): no
    // grant matches it, whatever its address says.
    bool caller_is_opaque = false;
    bool custom_protocol_ipc_blocked = false;
    std::weak_ptr<WebviewLink> webview;
    Responder responder;

    // Answers the call. Only the first answer goes anywhere.
    void respond(CommandReply reply);
    void resolve(const nlohmann::json& value) { respond(CommandReply::success(value)); }
    void reject(nlohmann::json value) { respond(CommandReply::error(std::move(value))); }
    bool answered() const { return !responder; }
};

// A command handler: true when it took the call (it then answers it, now
// or later, from any thread), false when the command is not its own.
using CommandHandler = std::function<bool(CommandCall&)>;

// The access table's verdict for one call: true when some grant allows it.
// `caller_url` is null for a local caller.
using AccessCheck =
    std::function<bool(const std::string& command, bool caller_is_local, const Url* caller_url,
                       const std::string& window_label, const std::string& webview_label)>;

struct BridgeEnv {
    std::string key;           // the run's bridge key
    std::string local_scheme;  // callers of this scheme and host are local
    std::string local_host;
    AccessCheck check_access;       // empty: every call is refused
    CommandHandler handle_command;  // the program's own commands
    // Components besides the bridge's own channel component, by name.
    std::map<std::string, CommandHandler, std::less<>> components;
    // Receives the one line written for a call with a wrong key; empty
    // writes it to standard error.
    std::function<void(const std::string& line)> write_error_line;
};

// --- dispatch ---------------------------------------------------------------

struct ComponentCommand {
    std::string component;
    std::string name;
};
// "plugin:<component>|<name>[|...]" -> its parts; other texts -> nothing.
std::optional<ComponentCommand> split_component_command(std::string_view command);

// The name a command's own messages use: the part after "|" for a component
// command, else the whole text.
std::string command_name(std::string_view command);

bool is_local_caller(const Url& caller, const BridgeEnv& env);

// True when `key` is the run's key (compared in constant time).
bool call_key_matches(std::string_view key, const BridgeEnv& env);

// Checks the key and the access table, then hands the call to its handler.
// A call with a wrong key is dropped: its responder is never called.
void dispatch_command_call(CommandCall call, const BridgeEnv& env);

// --- the command endpoint ---------------------------------------------------

struct SchemeRequest {
    std::string method;
    std::string uri;
    Headers headers;
    Bytes body;
};

struct SchemeResponse {
    int status = 200;
    Headers headers;
    Bytes body;
    bool operator==(const SchemeResponse&) const = default;
};
using SchemeResponder = std::function<void(SchemeResponse)>;

// The command text of an endpoint address: the path without query, one
// leading "/" removed, percent-decoded (invalid UTF-8 replaced).
std::string command_from_uri(std::string_view uri);

// Serves one request of the command endpoint for `webview` (null when the
// web view is gone). `respond` is called at most once, possibly later and
// from another thread; never for a call dropped at the key check.
void serve_command_scheme(const SchemeRequest& request, const std::shared_ptr<WebviewLink>& webview,
                          const BridgeEnv& env, SchemeResponder respond);

// The response for a call's reply, before the CORS headers are added.
SchemeResponse build_scheme_reply(const CommandReply& reply);
// Adds the CORS headers every response of the endpoint carries, then hands
// the response on.
void send_scheme_reply(const SchemeResponder& respond, SchemeResponse response);

// --- the message channel ----------------------------------------------------

struct PageMessage {
    std::string command;
    std::uint32_t success_id = 0;
    std::uint32_t failure_id = 0;
    nlohmann::json payload;
    Headers headers;
    bool custom_protocol_ipc_blocked = false;
    std::string key;
};

// Reads a posted call object (or its six-element array form). The error's
// message is the reader's text.
Result<PageMessage> read_page_message(std::string_view text);

// What can still be read of a message the reader refused: its two callback
// ids and its key, each present once at the top of a call object and of its
// type. Absent when any of them is not.
struct CallIds {
    std::uint32_t success_id = 0;
    std::uint32_t failure_id = 0;
    std::string key;
};
std::optional<CallIds> read_call_ids(std::string_view text);

// "console.error(<text as a JSON string>)".
std::string console_error_script(std::string_view text);

// The document that posted a message, as the engine reports it; nothing of
// it may come from the page.
struct MessageSender {
    std::string url;  // the document's address
    // The document's security origin ("null" when opaque). Absent: the
    // origin of `url`.
    std::optional<std::string> origin;
    // Runs the reply in that document; empty: the web view's top document.
    ScriptSink run_script;
};

// The caller URL a message is judged by: `url` when its origin is the
// document's own origin (the usual case), else the origin itself (a
// document at about:blank or a blob: address speaks with its creator's
// origin). Null when the origin is opaque or not a URL. The error: `url`
// is not a URL.
Result<std::optional<Url>> message_caller(const MessageSender& sender);

// Handles one text a document posted.
void receive_page_message(const std::shared_ptr<WebviewLink>& webview, std::string_view text,
                          const MessageSender& sender, const BridgeEnv& env);
// The same for a document judged by its address alone.
void receive_page_message(const std::shared_ptr<WebviewLink>& webview, std::string_view text,
                          std::string_view source_url, const BridgeEnv& env);

// --- replies by script ------------------------------------------------------

// "window.<bridge>.runCallback(<id>, <data>)"; large objects and arrays as a
// JSON.parse string (see kJsonParseFormThreshold).
std::string format_callback_script(std::uint32_t id, std::string_view json_text,
                                   std::size_t json_parse_cap = kJsonParseFormCap);

// "[1,2,3]" for the bytes.
std::string bytes_as_json_array(const Bytes& bytes);

struct ScriptRoute {
    std::string command;
    std::uint32_t success_id = 0;
    std::uint32_t failure_id = 0;
    bool custom_protocol_ipc_blocked = false;
};

// Answers a message-channel call by evaluating a script in the calling
// document through `run` (empty: the web view's top document).
void deliver_reply_by_script(WebviewLink& webview, const ScriptRoute& route, CommandReply reply,
                             const ScriptSink& run = {});

// Hands a success body to the page's callback `callback_id`: inline when
// small, else through the web view's channel cache and a fetch by the page.
void send_channel_data(WebviewLink& webview, std::uint32_t callback_id, ReplyBody body,
                       const ScriptSink& run = {});

// The handler of the channel component: answers the fetch of a cached body.
bool fetch_channel_data(CommandCall& call);

// --- arguments --------------------------------------------------------------

// Reads argument `name` of the call as T. Supported: std::string,
// std::int64_t, std::uint64_t, std::uint32_t, bool, nlohmann::json. The
// error (kind "InvalidArgs") carries the full text the page is answered with.
template <typename T>
Result<T> read_command_argument(const CommandCall& call, std::string_view name);

// Answers the call with an argument error returned by read_command_argument.
void reject_with(CommandCall& call, const Error& error);

}  // namespace tolvane::bridge
