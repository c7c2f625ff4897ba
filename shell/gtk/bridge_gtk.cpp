#include "bridge_gtk.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <vector>

#include "sanitized_children.hpp"

#ifndef TOLVANE_WEBEXT_INSTALL_DIR
#define TOLVANE_WEBEXT_INSTALL_DIR "/usr/local/lib/tolvane/webext"
#endif

namespace tolvane::gtk {

namespace {

constexpr const char* kCommandScheme = "ipc";
constexpr const char* kLinkKey = "tolvane-command-bridge-link";

// Runs `fn` on the main context's thread: at once when already there, else
// queued. Replies may be produced on any thread.
template <typename F>
void on_main_thread(F fn) {
    auto* boxed = new F(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<F*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<F*>(data); });
}

// An endpoint request that has not been answered yet.
struct OpenRequest {
    explicit OpenRequest(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
    ~OpenRequest() { g_object_unref(request); }
    OpenRequest(const OpenRequest&) = delete;
    OpenRequest& operator=(const OpenRequest&) = delete;
    WebKitURISchemeRequest* request;
};

class GtkWebviewLink : public bridge::WebviewLink {
public:
    GtkWebviewLink(WebKitWebView* view, std::string window_label, std::string webview_label)
        : WebviewLink(std::move(window_label), std::move(webview_label)),
          view_(new GWeakRef, [](GWeakRef* r) {
              g_weak_ref_clear(r);
              delete r;
          }) {
        g_weak_ref_init(view_.get(), view);
    }

    bool alive() const {
        gpointer view = g_weak_ref_get(view_.get());
        if (view != nullptr) g_object_unref(view);
        return view != nullptr;
    }

    void eval_script(std::string script) override {
        // The queued script holds the view only weakly: a reply may arrive
        // after the view and this link are gone.
        on_main_thread([view_ref = view_, script = std::move(script)] {
            auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(view_ref.get()));
            if (view == nullptr) return;
            // A reply the page fails to run is not ours to report.
            webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
            g_object_unref(view);
        });
    }

    // A request stays open here until answered. One that is never answered
    // (a call dropped for a wrong key) stays open until the view goes away,
    // so the page's fetch never settles.
    void hold(const std::shared_ptr<OpenRequest>& request) { open_.push_back(request); }
    void release(const OpenRequest* request) {
        std::erase_if(open_, [&](const auto& r) { return r.get() == request; });
    }

private:
    std::shared_ptr<GWeakRef> view_;
    std::vector<std::shared_ptr<OpenRequest>> open_;  // main thread only
};

std::shared_ptr<GtkWebviewLink> link_of(WebKitWebView* view) {
    if (view == nullptr) return nullptr;
    auto* holder = static_cast<std::shared_ptr<GtkWebviewLink>*>(g_object_get_data(G_OBJECT(view), kLinkKey));
    return holder ? *holder : nullptr;
}

void finish_request(WebKitURISchemeRequest* request, const bridge::SchemeResponse& response) {
    std::vector<std::pair<std::string, std::string>> headers;
    headers.reserve(response.headers.size());
    for (const auto& h : response.headers) headers.emplace_back(h.name, h.value);
    respond_to_scheme_request(request, response.status, headers,
                              {reinterpret_cast<const char*>(response.body.data()), response.body.size()});
}

}  // namespace

class CommandBridge {
public:
    explicit CommandBridge(bridge::BridgeEnv e) : env(std::move(e)) {}
    const bridge::BridgeEnv env;
};

namespace {

// A request whose body is being read.
struct BodyRead {
    std::shared_ptr<CommandBridge> bridge;
    std::shared_ptr<GtkWebviewLink> link;
    std::shared_ptr<OpenRequest> open;
    bridge::SchemeRequest request;
    GInputStream* stream = nullptr;
    ~BodyRead() { g_clear_object(&stream); }
};

void serve(std::unique_ptr<BodyRead> read) {
    std::shared_ptr<GtkWebviewLink> link = read->link && read->link->alive() ? read->link : nullptr;
    std::weak_ptr<GtkWebviewLink> weak_link = link;
    auto open = read->open;
    bridge::SchemeResponder respond = [open, weak_link](bridge::SchemeResponse response) {
        on_main_thread([open, weak_link, response = std::move(response)] {
            finish_request(open->request, response);
            if (auto l = weak_link.lock()) l->release(open.get());
        });
    };
    if (link) link->hold(open);
    bridge::serve_command_scheme(read->request, link, read->bridge->env, std::move(respond));
}

void read_more(std::unique_ptr<BodyRead> read);

// A part of a body must never reach a command as if it were whole.
void fail_body_read(std::unique_ptr<BodyRead> read) {
    bridge::SchemeResponse response;
    response.status = 500;
    response.headers.push_back({"Content-Type", "text/plain"});
    const std::string_view text = "failed to read request body";
    response.body.assign(text.begin(), text.end());
    auto open = read->open;
    bridge::send_scheme_reply([open](const bridge::SchemeResponse& r) { finish_request(open->request, r); },
                              std::move(response));
}

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
    GError* error = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (chunk == nullptr) {
        g_clear_error(&error);
        fail_body_read(std::move(read));
        return;
    }
    gsize size = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
    bool done = size == 0;
    read->request.body.insert(read->request.body.end(), bytes, bytes + size);
    g_bytes_unref(chunk);
    if (done)
        serve(std::move(read));
    else
        read_more(std::move(read));
}

void read_more(std::unique_ptr<BodyRead> read) {
    // The engine's body streams can be polled, and their data is already
    // here: what is ready is taken at once, so a call costs no trips round
    // the main loop. An asynchronous read of a pollable stream would make
    // the same reads on this thread, only later.
    if (G_IS_POLLABLE_INPUT_STREAM(read->stream) &&
        g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(read->stream))) {
        auto* pollable = G_POLLABLE_INPUT_STREAM(read->stream);
        std::uint8_t buffer[16 * 1024];
        for (;;) {
            GError* error = nullptr;
            gssize n =
                g_pollable_input_stream_read_nonblocking(pollable, buffer, sizeof buffer, nullptr, &error);
            if (n == 0) {
                serve(std::move(read));
                return;
            }
            if (n > 0) {
                read->request.body.insert(read->request.body.end(), buffer, buffer + n);
                continue;
            }
            bool later = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
            g_clear_error(&error);
            if (!later) {
                fail_body_read(std::move(read));
                return;
            }
            break;
        }
    }
    GInputStream* stream = read->stream;
    g_input_stream_read_bytes_async(stream, gsize{64} * 1024, G_PRIORITY_DEFAULT, nullptr, on_body_chunk,
                                    read.release());
}

void on_command_request(WebKitURISchemeRequest* request, gpointer data) {
    auto read = std::make_unique<BodyRead>();
    read->bridge = *static_cast<std::shared_ptr<CommandBridge>*>(data);
    read->link = link_of(webkit_uri_scheme_request_get_web_view(request));
    read->open = std::make_shared<OpenRequest>(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    read->request.method = method ? method : "GET";
    read->request.uri = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer out) {
                static_cast<bridge::Headers*>(out)->push_back({name, value});
            },
            &read->request.headers);
    }
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        read->stream = body;  // transfer full
        read_more(std::move(read));
    } else {
        serve(std::move(read));
    }
}

// The reply to one posted text: the script that answers it, run by the web
// process in the document that posted it. One message has one reply at most.
class MessageReply {
public:
    explicit MessageReply(WebKitUserMessage* message)
        : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {}
    // The last holder may be a command's worker thread; the message is
    // always let go on the main thread.
    ~MessageReply() {
        on_main_thread([message = message_] { g_object_unref(message); });
    }
    MessageReply(const MessageReply&) = delete;
    MessageReply& operator=(const MessageReply&) = delete;

    static void send(const std::shared_ptr<MessageReply>& self, std::string script) {
        on_main_thread([self, script = std::move(script)] {
            if (self->sent_) return;
            self->sent_ = true;
            // Replies are written by a JSON writer; the check only keeps a
            // faulty one from failing inside GLib.
            if (!g_utf8_validate(script.data(), static_cast<gssize>(script.size()), nullptr)) return;
            webkit_user_message_send_reply(
                self->message_,
                webkit_user_message_new(kIpcMessageName, g_variant_new_string(script.c_str())));
        });
    }

private:
    WebKitUserMessage* message_;
    bool sent_ = false;  // main thread only
};

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), kIpcMessageName) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) return TRUE;
    const char* uri = nullptr;
    const char* origin = nullptr;
    const char* text = nullptr;
    g_variant_get(params, "(&s&s&s)", &uri, &origin, &text);
    const auto& bridge = *static_cast<std::shared_ptr<CommandBridge>*>(data);
    // The address and the origin are the ones the web process read from
    // the sending document; nothing in the page's text can change them. A
    // message left without a reply (a call dropped for a wrong key) ends
    // in the web process when the last holder lets it go.
    auto reply = std::make_shared<MessageReply>(message);
    bridge::MessageSender sender{uri, std::string(origin), [reply](std::string script) {
                                     MessageReply::send(reply, std::move(script));
                                 }};
    bridge::receive_page_message(link_of(view), text, sender, bridge->env);
    return TRUE;
}

}  // namespace

std::string default_web_extension_directory() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
        gchar* dir = g_path_get_dirname(path);
        gchar* beside = g_build_filename(dir, "webext", nullptr);
        std::string result = g_file_test(beside, G_FILE_TEST_IS_DIR) ? beside : "";
        g_free(beside);
        g_free(dir);
        if (!result.empty()) return result;
    }
    return TOLVANE_WEBEXT_INSTALL_DIR;
}

std::shared_ptr<CommandBridge> install_command_bridge(WebKitWebContext* context, bridge::BridgeEnv env,
                                                      std::string extension_dir) {
    auto bridge = std::make_shared<CommandBridge>(std::move(env));
    webkit_web_context_register_uri_scheme(
        context, kCommandScheme, on_command_request, new std::shared_ptr<CommandBridge>(bridge),
        [](gpointer data) { delete static_cast<std::shared_ptr<CommandBridge>*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kCommandScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kCommandScheme);
    if (extension_dir.empty()) extension_dir = default_web_extension_directory();
    webkit_web_context_set_web_extensions_directory(context, extension_dir.c_str());
    prepare_sanitized_children(context);
    return bridge;
}

void attach_command_bridge(const std::shared_ptr<CommandBridge>& bridge, WebKitWebView* view,
                           std::string window_label, std::string webview_label) {
    auto link = std::make_shared<GtkWebviewLink>(view, std::move(window_label), std::move(webview_label));
    g_object_set_data_full(G_OBJECT(view), kLinkKey, new std::shared_ptr<GtkWebviewLink>(link),
                           [](gpointer data) { delete static_cast<std::shared_ptr<GtkWebviewLink>*>(data); });
    g_signal_connect_data(
        view, "user-message-received", G_CALLBACK(on_user_message),
        new std::shared_ptr<CommandBridge>(bridge),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<CommandBridge>*>(data); },
        GConnectFlags{});
}

void respond_to_scheme_request(WebKitURISchemeRequest* request, int status,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string_view body) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
        // The page reads the type from the headers; the engine from here.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply, soup_headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace tolvane::gtk
