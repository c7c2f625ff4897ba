// Runs inside WebKit's web process and gives every frame one way to post a
// text to the program: a global function that the page's message-channel
// script captures and removes before any page script runs. The native side
// of that function, not the page, says which document sent the text: the
// frame's own address and the document's security origin, read from the
// engine at the moment of the call. So a cross-origin iframe is judged as
// itself, a sandboxed document as having no origin, and a page cannot claim
// to be another one. The program's answer comes back as the reply to that
// one message and runs in the document that sent it, never in another.
#include <webkit2/webkit-web-extension.h>
#include <webkitdom/webkitdom.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "top_navigation_script.hpp"
#include "webext_protocol.hpp"

namespace {

constexpr const char* kPostFunction = "__TOLVANE_IPC_POST__";

WebKitWebExtension* extension = nullptr;

// A frame, held weakly. One per defined function, shared by every reply
// that function waits for: GLib keeps an object's weak references in a list,
// so one per message would make each reply cost as much as the calls still
// in flight.
class FrameRef {
public:
    explicit FrameRef(WebKitFrame* frame) { g_weak_ref_init(&ref_, frame); }
    ~FrameRef() { g_weak_ref_clear(&ref_); }
    FrameRef(const FrameRef&) = delete;
    FrameRef& operator=(const FrameRef&) = delete;
    // A new reference, or null once the frame is gone.
    WebKitFrame* get() { return static_cast<WebKitFrame*>(g_weak_ref_get(&ref_)); }

private:
    GWeakRef ref_;
};

// What one defined function was made for: its frame and page.
struct PostTarget {
    std::shared_ptr<FrameRef> frame;
    guint64 page_id = 0;
};

void free_target(gpointer data) {
    delete static_cast<PostTarget*>(data);
}

// True when the function being run belongs to the frame's current document.
// A document that has been replaced (the frame navigated elsewhere) may
// still be reachable from another frame's scripts; its function must not
// speak for the frame's new address.
bool called_from_current_document(WebKitFrame* frame) {
    JSCContext* running = jsc_context_get_current();
    JSCContext* current =
        webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default());
    bool same = running != nullptr && running == current;
    g_clear_object(&current);
    return same;
}

// The security origin of the document whose script is running, as the
// engine holds it: "null" for an opaque origin (a sandboxed document), and
// "null" too when it cannot be read, so such a document speaks for no one.
// `document` is unforgeable, so the page cannot put another object there.
// The DOM object API is the only native reader of a document's origin this
// engine offers; it is marked deprecated but stays for the life of this API
// version.
std::string running_document_origin(JSCContext* running) {
    std::string origin = "null";
    JSCValue* document = jsc_context_get_value(running, "document");
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitDOMNode* node = document ? webkit_dom_node_for_js_value(document) : nullptr;
    if (node != nullptr && WEBKIT_DOM_IS_DOCUMENT(node)) {
        if (char* text = webkit_dom_document_get_origin(WEBKIT_DOM_DOCUMENT(node))) {
            origin = text;
            g_free(text);
        }
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_clear_object(&document);
    return origin;
}

// Where the reply to one posted text goes: the document that posted it.
// Holding its context keeps that document's global alive only until the
// reply (or the program's refusal to send one) arrives.
struct ReplyTarget {
    std::shared_ptr<FrameRef> frame;
    JSCContext* context = nullptr;
    ~ReplyTarget() { g_clear_object(&context); }
};

// The start of the program's callback script, written by its bridge:
// "window.<bridge object>.runCallback(<id>, <data>)".
const std::string kBridgeObject(tolvane::kPageBridgeObject);
const std::string kCallbackPrefix = "window." + kBridgeObject + ".runCallback(";

// Runs a callback script whose data is plain JSON without compiling it:
// the same two property reads and the same call with the same values as
// evaluating it, minus the cost of making code of a text that is new every
// time. False, having done nothing, for any other script: those forms (a
// JSON.parse of a long text, bytes as a new Uint8Array, a console line) are
// evaluated as written. Object literals and JSON differ only on a
// "__proto__" member, so data that names it anywhere is left to be
// evaluated too.
bool run_plain_callback(JSCContext* context, std::string_view script) {
    if (script.size() < kCallbackPrefix.size() + 4 ||
        script.substr(0, kCallbackPrefix.size()) != kCallbackPrefix || script.back() != ')')
        return false;
    std::string_view rest = script.substr(kCallbackPrefix.size(), script.size() - kCallbackPrefix.size() - 1);
    std::size_t digits = 0;
    guint64 id = 0;
    while (digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9')
        id = id * 10 + static_cast<guint64>(rest[digits++] - '0');
    if (digits == 0 || (digits > 1 && rest[0] == '0') || id > G_MAXUINT32 || rest.substr(digits, 2) != ", ")
        return false;
    std::string data(rest.substr(digits + 2));
    if (data.empty() || data.find("__proto__") != std::string::npos) return false;
    JSCValue* value = jsc_value_new_from_json(context, data.c_str());
    if (value == nullptr || jsc_context_get_exception(context) != nullptr) {
        jsc_context_clear_exception(context);
        g_clear_object(&value);
        return false;
    }
    JSCValue* bridge = jsc_context_get_value(context, kBridgeObject.c_str());
    JSCValue* result = nullptr;
    if (bridge != nullptr && jsc_context_get_exception(context) == nullptr)
        result = jsc_value_object_invoke_method(bridge, "runCallback", G_TYPE_UINT, static_cast<guint>(id),
                                                JSC_TYPE_VALUE, value, G_TYPE_NONE);
    g_clear_object(&result);
    g_clear_object(&bridge);
    g_object_unref(value);
    return true;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ReplyTarget> target(static_cast<ReplyTarget*>(data));
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    WebKitFrame* frame = target->frame->get();
    GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    if (frame != nullptr && params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
        // A document that has since been replaced gets nothing: the reply
        // is its own, as a response to its request would be.
        JSCContext* current =
            webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default());
        if (current == target->context) {
            gsize length = 0;
            const char* script = g_variant_get_string(params, &length);
            if (!run_plain_callback(target->context, {script, length})) {
                JSCValue* value = jsc_context_evaluate(target->context, script, static_cast<gssize>(length));
                g_clear_object(&value);
            }
            // A reply the page fails to run is not ours to report.
            jsc_context_clear_exception(target->context);
        }
        g_clear_object(&current);
    }
    g_clear_object(&frame);
    g_clear_object(&reply);
}

void post_text(JSCValue* argument, gpointer data) {
    auto* target = static_cast<PostTarget*>(data);
    if (argument == nullptr || !jsc_value_is_string(argument)) return;  // only texts are posted

    WebKitFrame* frame = target->frame->get();
    if (frame == nullptr) return;
    WebKitWebPage* page = extension ? webkit_web_extension_get_page(extension, target->page_id) : nullptr;
    const char* uri = webkit_frame_get_uri(frame);
    if (page != nullptr && uri != nullptr && called_from_current_document(frame)) {
        JSCContext* running = jsc_context_get_current();
        std::string origin = running_document_origin(running);
        char* text = jsc_value_to_string(argument);
        // JavaScript strings may hold lone surrogates; a GVariant string
        // must be valid UTF-8.
        if (!g_utf8_validate(text, -1, nullptr)) {
            char* valid = g_utf8_make_valid(text, -1);
            g_free(text);
            text = valid;
        }
        GVariant* fields[] = {g_variant_new_string(uri), g_variant_new_string(origin.c_str()),
                              g_variant_new_take_string(text)};
        WebKitUserMessage* message =
            webkit_user_message_new(tolvane::kIpcMessageName, g_variant_new_tuple(fields, 3));
        auto* reply_to = new ReplyTarget;
        reply_to->frame = target->frame;
        reply_to->context = JSC_CONTEXT(g_object_ref(running));
        webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, reply_to);
    }
    g_object_unref(frame);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (context == nullptr) return;
    auto* target = new PostTarget;
    target->frame = std::make_shared<FrameRef>(frame);
    target->page_id = webkit_web_page_get_id(page);

    JSCValue* function = jsc_value_new_function(context, nullptr, G_CALLBACK(post_text), target, free_target,
                                                G_TYPE_NONE, 1, JSC_TYPE_VALUE);
    JSCValue* global = jsc_context_get_global_object(context);
    // Configurable, so the page's script can delete it once captured;
    // neither writable nor enumerable.
    jsc_value_object_define_property_data(global, kPostFunction, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
    g_object_unref(global);
    g_object_unref(function);
    g_object_unref(context);
}

// ---- Refused navigations of the top document ----
//
// The program judges every navigation before its request is made, but only
// here is it known which frame makes the request. An address it refused is
// announced with a token just before the navigation goes on; when the top
// document's request for it is about to leave, it is replaced by one for
// "tolvane-refused:<token>", which fails at once on this machine: nothing,
// not even a form's body, reaches the refused address, the page stays as it
// was, and the program learns from that failure that the top document was
// the one refused. Other requests for the address (an iframe's, a fetch)
// leave unchanged.

// Announcements whose request never came (an iframe took the address, or
// the navigation was given up) are forgotten once this many newer ones wait.
constexpr std::size_t kKeptAnnouncements = 64;

struct Announcement {
    std::string uri;
    guint64 token = 0;
    bool redirect_only = false;  // refused only as the target of a redirect
};
// Oldest first. One per refused navigation, so two navigations to the same
// address are each turned away.
std::deque<Announcement> announced;

// Whether a request may be the top document's own. Fetch metadata, which
// the engine adds to requests for potentially trustworthy addresses, names
// the destination, and no page can set it. Without it, the top document's
// first request is known by the page's address: the engine sets that to the
// address being loaded just before the request leaves, with no script
// running in between. A redirect is another matter: while the server takes
// its time, the History API moves the page's address wherever the page
// likes, and no frame is named here. So a redirected request without
// metadata counts as the top document's: a refused address stays refused
// whichever frame asks for it, and an iframe loses that one request.
bool may_be_top_document_request(WebKitWebPage* page, WebKitURIRequest* request,
                                 WebKitURIResponse* redirect) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    if (destination != nullptr) return std::strcmp(destination, "document") == 0;
    if (redirect != nullptr) return true;
    const char* loading = webkit_web_page_get_uri(page);
    const char* uri = webkit_uri_request_get_uri(request);
    return loading != nullptr && uri != nullptr && std::strcmp(loading, uri) == 0;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirect,
                         gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri == nullptr) return FALSE;
    auto it = std::find_if(announced.begin(), announced.end(), [&](const Announcement& a) {
        return a.uri == uri && (!a.redirect_only || redirect != nullptr);
    });
    if (it == announced.end() || !may_be_top_document_request(page, request, redirect)) return FALSE;
    gchar* replacement =
        g_strdup_printf("%s:%" G_GUINT64_FORMAT, tolvane::kRefusedNavigationScheme, it->token);
    // The program keeps this refusal until the request's failure carries it
    // out, however many others come meanwhile.
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(tolvane::kRefusedTakenMessage, g_variant_new_uint64(it->token)),
        nullptr, nullptr, nullptr);
    announced.erase(it);
    webkit_uri_request_set_uri(request, replacement);
    g_free(replacement);
    return FALSE;
}

// ---- Whether a navigation is the top document's ----
//
// The engine asks the program about a navigation without saying which frame
// navigates, and once the answer is "go ahead" it stops every request of the
// navigating document before the navigation's own request could be turned
// away. While the program holds its answer the web process runs on, so it
// asks here whether the navigation is the top document's. The only proof
// taken is the top document's own link or form, just activated for exactly
// that address and targeting the document itself, as the program's script
// world in the top document saw it (top_navigation.js). A count of frames is
// no proof: the top window's length leaves out frames in shadow trees, a
// frame removed as it navigates is gone by the time the question comes, and
// nothing the engine tells this extension about a frame (its script world's
// global, its requests' fetch metadata) comes before a new frame's first
// navigation is decided, nor at all for one that runs no script.

WebKitScriptWorld* program_world = nullptr;

// The top document's answer, kept in the program's world.
constexpr const char* kTopNavigationAnswer = "__tolvane_top_navigates";

void on_program_world_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (context == nullptr) return;
    JSCValue* answer = jsc_context_evaluate(context, kTopNavigationScript, -1);
    if (answer != nullptr && jsc_value_is_function(answer))
        jsc_context_set_value(context, kTopNavigationAnswer, answer);
    jsc_context_clear_exception(context);
    g_clear_object(&answer);
    g_object_unref(context);
}

// Whether the page's top document is the one navigating to `uri`; false
// when it may not be.
bool top_navigates(WebKitWebPage* page, const char* uri) {
    // Marked deprecated for engines whose frames may live in other
    // processes; this one keeps every frame of a page in its process.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* top = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSCContext* context = top ? webkit_frame_get_js_context_for_script_world(top, program_world) : nullptr;
    if (context == nullptr) return false;
    bool verdict = false;
    JSCValue* answer = jsc_context_get_value(context, kTopNavigationAnswer);
    if (answer != nullptr && jsc_value_is_function(answer)) {
        JSCValue* result = jsc_value_function_call(answer, G_TYPE_STRING, uri, G_TYPE_NONE);
        verdict = result != nullptr && jsc_context_get_exception(context) == nullptr &&
                  jsc_value_is_boolean(result) && jsc_value_to_boolean(result);
        g_clear_object(&result);
    }
    jsc_context_clear_exception(context);
    g_clear_object(&answer);
    g_object_unref(context);
    return verdict;
}

gboolean on_refused_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), tolvane::kTopNavigationQuery) == 0) {
        GVariant* params = webkit_user_message_get_parameters(message);
        const bool verdict = params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) &&
                             top_navigates(page, g_variant_get_string(params, nullptr));
        webkit_user_message_send_reply(
            message, webkit_user_message_new(tolvane::kTopNavigationQuery, g_variant_new_boolean(verdict)));
        return TRUE;
    }
    if (std::strcmp(webkit_user_message_get_name(message), tolvane::kRefusedNavigationMessage) != 0)
        return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE("(stb)"))) return TRUE;
    const char* uri = nullptr;
    guint64 token = 0;
    gboolean redirect_only = FALSE;
    g_variant_get(params, "(&stb)", &uri, &token, &redirect_only);
    announced.push_back({uri, token, redirect_only != FALSE});
    while (announced.size() > kKeptAnnouncements) announced.pop_front();
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_refused_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* web_extension) {
    extension = web_extension;
    // Only the default world: the page's own scripts and its start scripts
    // live there; isolated worlds get nothing.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
    g_signal_connect(web_extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    // Made now, so the engine gives it a global in every new document.
    program_world = webkit_script_world_new();
    g_signal_connect(program_world, "window-object-cleared", G_CALLBACK(on_program_world_cleared), nullptr);
}
