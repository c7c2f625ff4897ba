#!/usr/bin/python3
"""Runs the rendered page scripts in a real WebKitWebView and checks them.

The page is served from the program's asset scheme; the command endpoint
(ipc://) and the native message function are stubs that answer the way the
program does: a reply header "Tolvane-Response", a refusal for component
commands, and callback scripts for the message transport.

Usage: page_scripts_harness.py SCRIPTS.json KEY
"""
import json
import sys
import urllib.parse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
gi.require_version("Soup", "3.0")
from gi.repository import Gio, GLib, Gtk, Soup, WebKit2  # noqa: E402

SCRIPTS = json.load(open(sys.argv[1]))
KEY = sys.argv[2]
BRIDGE = "window.__TOLVANE_INTERNALS__"

# Stands in for the web-process extension: a configurable, non-enumerable
# global function that posts text to the program. It also records the
# page's console warnings for the checks (the bridge captures console.warn
# at document start, so this wrapper is what it calls).
NATIVE_STUB = """
(function () {
  const handler = window.webkit.messageHandlers.tolvaneTest;
  Object.defineProperty(window, '__TOLVANE_IPC_POST__', {
    configurable: true, enumerable: false, writable: true,
    value: function (text) { handler.postMessage(String(text)); },
  });
  const warnings = [];
  Object.defineProperty(window, '__testWarnings', { value: warnings });
  const realWarn = console.warn;
  console.warn = function (...args) {
    warnings.push(args.map(String));
    return realWarn.apply(console, args);
  };
})();
"""

PAGE = b"<!doctype html><html><head><title>t</title></head><body><p>page</p></body></html>"

failures = []
records = []  # what the stub received: dicts with transport, cmd, ...


def check(name, condition, detail=""):
    if condition:
        print(f"ok - {name}")
    else:
        print(f"not ok - {name} {detail}")
        failures.append(name)


def reply_for(cmd, payload, content_type):
    """(ok, content type, body bytes, status) for a command."""
    # "broken" and "badjson" fail only on the scheme; over the message
    # transport they answer like "echo".
    if cmd in ("echo", "broken") or (cmd == "badjson" and content_type == "message"):
        return True, "application/json", json.dumps(
            {"contentType": content_type, "payload": payload}).encode(), 200
    if cmd == "fail":
        return False, "application/json", b'"refused"', 200
    if cmd == "status500":
        return None, "text/plain", b"content type text/plain is not implemented", 500
    if cmd == "bytes":
        return True, "application/octet-stream", bytes([0, 1, 255]), 200
    if cmd == "badjson":
        return True, "application/json", b"{not json", 200
    text = f"Command {cmd} not allowed by ACL"
    return False, "application/json", json.dumps(text).encode(), 200


def serve_asset(request):
    stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(PAGE))
    request.finish(stream, len(PAGE), "text/html")


def read_body(request):
    stream = request.get_http_body()
    if stream is None:
        return b""
    out = b""
    while True:
        chunk = stream.read_bytes(65536, None).get_data()
        if not chunk:
            return out
        out += chunk


def respond(request, status, content_type, body, extra_headers):
    stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(body))
    response = WebKit2.URISchemeResponse.new(stream, len(body))
    response.set_status(status, None)
    response.set_content_type(content_type)
    # WebKit exposes the content type to fetch only as a header: the type set
    # above does not show in response.headers.
    headers = Soup.MessageHeaders.new(Soup.MessageHeadersType.RESPONSE)
    headers.append("Content-Type", content_type)
    headers.append("Access-Control-Allow-Origin", "*")
    headers.append("Access-Control-Expose-Headers", "Tolvane-Response")
    for name, value in extra_headers:
        headers.append(name, value)
    response.set_http_headers(headers)
    request.finish_with_response(response)


def serve_ipc(request):
    method = request.get_http_method()
    if method == "OPTIONS":
        respond(request, 200, "text/plain", b"", [("Access-Control-Allow-Headers", "*")])
        return
    cmd = urllib.parse.unquote(request.get_path()[1:])
    headers = request.get_http_headers()
    content_type = headers.get_one("Content-Type")
    body = read_body(request)
    payload = json.loads(body) if content_type == "application/json" and body else list(body)
    records.append({
        "transport": "scheme", "cmd": cmd, "contentType": content_type, "payload": payload,
        "keyOk": headers.get_one("Tolvane-Invoke-Key") == KEY,
        "callback": headers.get_one("Tolvane-Callback"), "error": headers.get_one("Tolvane-Error"),
        "extra": headers.get_one("X-Extra"),
    })
    if cmd == "broken":
        request.finish_error(GLib.Error.new_literal(
            Gio.io_error_quark(), "refused by the test", Gio.IOErrorEnum.FAILED))
        return
    ok, reply_type, reply, status = reply_for(cmd, payload, content_type)
    extra = [] if ok is None else [("Tolvane-Response", "ok" if ok else "error")]
    respond(request, status, reply_type, reply, extra)


def on_message(_manager, result):
    text = result.get_js_value().to_string()
    fields = [name for name, _ in json.loads(text, object_pairs_hook=lambda pairs: pairs)]
    call = json.loads(text)
    records.append({
        "transport": "message", "cmd": call["cmd"], "fields": fields, "options": call.get("options"),
        "payload": call["payload"], "keyOk": call.get("__TOLVANE_INVOKE_KEY__") == KEY,
    })
    ok, _type, reply, _status = reply_for(call["cmd"], call["payload"], "message")
    callback = call["callback"] if ok else call["error"]
    web_view.evaluate_javascript(f"{BRIDGE}.runCallback({callback}, {reply.decode()})",
                                 -1, None, None, None, None, None)


context = WebKit2.WebContext.new_ephemeral()
security = context.get_security_manager()
for scheme in ("tolvane", "ipc"):
    security.register_uri_scheme_as_secure(scheme)
    security.register_uri_scheme_as_cors_enabled(scheme)
context.register_uri_scheme("tolvane", serve_asset)
context.register_uri_scheme("ipc", serve_ipc)

manager = WebKit2.UserContentManager()
manager.register_script_message_handler("tolvaneTest")
manager.connect("script-message-received::tolvaneTest", on_message)
for source in [NATIVE_STUB] + SCRIPTS:
    manager.add_script(WebKit2.UserScript.new(
        source, WebKit2.UserContentInjectedFrames.ALL_FRAMES,
        WebKit2.UserScriptInjectionTime.START, None, None))

web_view = WebKit2.WebView(web_context=context, user_content_manager=manager)
window = Gtk.Window()
window.add(web_view)
window.show_all()


def wait(predicate, seconds=20):
    deadline = GLib.get_monotonic_time() + seconds * 1_000_000
    while not predicate():
        if GLib.get_monotonic_time() > deadline:
            raise TimeoutError("timed out")
        GLib.MainContext.default().iteration(True)


def load():
    state = {"done": False}

    def changed(_view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            state["done"] = True
    handler = web_view.connect("load-changed", changed)
    if web_view.get_uri():
        web_view.reload()
    else:
        web_view.load_uri("tolvane://tolvane.localhost/index.html")
    wait(lambda: state["done"])
    web_view.disconnect(handler)


def run(body, **arguments):
    """Runs an async function body in the page; returns its JSON result."""
    state = {}

    def finished(view, result):
        try:
            value = view.call_async_javascript_function_finish(result)
            state["value"] = json.loads(value.to_json(0) or "null")
        except GLib.Error as error:
            state["error"] = error.message
    args = GLib.Variant("a{sv}", {k: GLib.Variant("s", v) for k, v in arguments.items()})
    web_view.call_async_javascript_function(body, -1, args, None, None, None, finished)
    wait(lambda: state)
    if "error" in state:
        raise RuntimeError(state["error"])
    return state["value"]


def take_records():
    out = list(records)
    records.clear()
    return out


# --- replies by Tolvane-Response, bodies by content type ---------------------
load()
result = run("""
const core = window.__TOLVANE__.core;
const settle = (p) => p.then((v) => ({ resolved: v }), (e) => ({ rejected: e }));
const bytes = await core.invoke('bytes');
return {
  echo: await settle(core.invoke('echo', { a: 1 })),
  fail: await settle(core.invoke('fail')),
  status500: await settle(core.invoke('status500')),
  bytes: [bytes instanceof ArrayBuffer, Array.from(new Uint8Array(bytes))],
  refused: await settle(core.invoke('plugin:opener|open_url', { url: 'https://a.example/' })),
};
""")
check("ok reply resolves with the JSON body",
      result["echo"] == {"resolved": {"contentType": "application/json", "payload": {"a": 1}}}, result["echo"])
check("error reply rejects with its value", result["fail"] == {"rejected": "refused"}, result["fail"])
check("reply without the status header rejects with its text",
      result["status500"] == {"rejected": "content type text/plain is not implemented"}, result["status500"])
check("octet-stream reply resolves with an ArrayBuffer", result["bytes"] == [True, [0, 1, 255]], result["bytes"])
check("refusal text reaches the page",
      result["refused"] == {"rejected": "Command plugin:opener|open_url not allowed by ACL"}, result["refused"])
seen = take_records()
check("every call went over the scheme with the key and decimal ids",
      all(r["transport"] == "scheme" and r["keyOk"] and r["callback"].isdigit() and r["error"].isdigit()
          and r["callback"] != r["error"] for r in seen) and len(seen) == 5, seen)

# --- payload encoding ----------------------------------------------------------
PAYLOADS = [
    # (expression, content type, what the stub receives)
    ("new Uint8Array([1, 2, 3])", "application/octet-stream", [1, 2, 3]),
    ("new Uint8Array([4, 5]).buffer", "application/octet-stream", [4, 5]),
    ("new DataView(new Uint8Array([6]).buffer)", "application/octet-stream", [6]),
    # A plain array is handed to fetch as it is, which sends its text form.
    ("[1, 22, 3]", "application/octet-stream", list(b"1,22,3")),
    ("undefined", "application/json", {}),
    ("{ m: new Map([['k', 1], ['j', [2]]]) }", "application/json", {"m": {"k": 1, "j": [2]}}),
    ("{ c: { __TOLVANE_TO_IPC_KEY__() { return 'custom'; } } }", "application/json", {"c": "custom"}),
    ("{ u: new Uint8Array([7, 8]), b: new Uint8Array([9]).buffer }", "application/json",
     {"u": [7, 8], "b": [9]}),
    ("{ s: 'şğü', n: null }", "application/json", {"s": "şğü", "n": None}),
    ("new Map([['k', 1]])", "application/json", {"k": 1}),
    # What toJSON gives is encoded by the same rules as the value itself.
    ("{ toJSON() { return new Uint8Array([1, 2]).buffer; } }", "application/json", [1, 2]),
]
for expression, content_type, expected in PAYLOADS:
    result = run(f"return await window.__TOLVANE__.core.invoke('echo', {expression});")
    check(f"payload {expression}",
          result == {"contentType": content_type, "payload": expected}, result)
result = run("""
const core = window.__TOLVANE__.core;
const channel = new core.Channel(() => {});
const sent = await core.invoke('echo', { channel });
return [sent.payload.channel, '__CHANNEL__:' + channel.id];
""")
check("a Channel travels as its id", result[0] == result[1], result)
take_records()
result = run("""
return await window.__TOLVANE__.core.invoke('echo', {}, {
  headers: { 'X-Extra': 'yes', 'Tolvane-Invoke-Key': 'forged', 'content-type': 'text/plain' } });
""")
seen = take_records()
check("caller headers are sent, the bridge's own replace theirs",
      result["contentType"] == "application/json" and seen[0]["extra"] == "yes" and seen[0]["keyOk"], seen)

# --- the page surface: value-only members that cannot be replaced ------------
result = run("""
'use strict';
const b = window.__TOLVANE_INTERNALS__;
const names = ['postMessage', 'ipc', 'invoke', 'runCallback', 'transformCallback', 'unregisterCallback',
  'convertFileSrc', 'callbacks', 'metadata', '__TOLVANE_PATTERN__', 'plugins'];
const out = { descriptors: {}, kept: {}, strictThrows: {} };
const valueOnly = (o, n) => {
  const d = Object.getOwnPropertyDescriptor(o, n);
  return !!d && 'value' in d && !d.writable && !d.enumerable && !d.configurable;
};
for (const n of names) {
  const before = b[n];
  out.descriptors[n] = valueOnly(b, n);
  try { b[n] = 'replaced'; out.strictThrows[n] = false; } catch (e) { out.strictThrows[n] = e instanceof TypeError; }
  try { delete b[n]; } catch (_) {}
  try { Object.defineProperty(b, n, { value: 'x' }); } catch (_) {}
  out.kept[n] = b[n] === before;
}
for (const [o, n] of [[window, 'isTolvane'], [window, '__TOLVANE_INTERNALS__'], [window, 'ipc'],
    [b.plugins, 'path'], [window, '__TOLVANE_EVENT_PLUGIN_INTERNALS__'],
    [window, '__internal_unstable_listeners_function_id__']]) {
  out.descriptors[n] = valueOnly(o, n);
}
const flag = window.isTolvane;
try { window.isTolvane = false; } catch (_) {}
try { delete window.isTolvane; } catch (_) {}
try { window.ipc.postMessage = null; } catch (_) {}
try { b.__TOLVANE_PATTERN__.pattern = 'x'; } catch (_) {}
out.flagKept = flag === true && window.isTolvane === true;
out.ipcFrozen = Object.isFrozen(window.ipc) && typeof window.ipc.postMessage === 'function';
out.ipcPostGone = !('__TOLVANE_IPC_POST__' in window);
out.pattern = b.__TOLVANE_PATTERN__.pattern;
out.apiPlain = Object.getOwnPropertyDescriptor(window, '__TOLVANE__').writable === true;
out.isTolvane = window.__TOLVANE__.core.isTolvane();
out.metadata = b.metadata;
out.path = b.plugins.path;
out.fileSrc = [b.convertFileSrc('/a b/ç.png'), window.__TOLVANE__.core.convertFileSrc('x/y', 'tolvane')];
out.flags = window.__TOLVANE__.windowState.StateFlags;
out.modules = Object.keys(window.__TOLVANE__).sort();
// Callbacks: one-shot entries remove themselves; an unknown id only warns.
const got = [];
const once = b.transformCallback((d) => got.push(d), true);
b.runCallback(once, 1);
b.runCallback(once, 2);
out.once = got;
out.warning = window.__testWarnings.slice(-1)[0];
// Event delivery through the listener registry.
const events = [];
const handlerId = b.transformCallback((d) => events.push(d));
window.__internal_unstable_listeners_object_id__.ping = { 7: { handlerId } };
window.__internal_unstable_listeners_function_id__({ event: 'ping', payload: 5 }, [7, 8]);
window.__TOLVANE_EVENT_PLUGIN_INTERNALS__.unregisterListener('ping', 7);
out.events = events;
out.unregistered = !b.callbacks.has(handlerId) && !(7 in window.__internal_unstable_listeners_object_id__.ping);
return out;
""")
check("bridge members and globals are value-only",
      all(result["descriptors"].values()), result["descriptors"])
check("bridge members survive assignment, delete and redefinition",
      all(result["kept"].values()) and all(result["strictThrows"].values()), result)
check("isTolvane stays true", result["flagKept"])
check("window.ipc is frozen and the native function is hidden",
      result["ipcFrozen"] and result["ipcPostGone"])
check("pattern is deep-frozen brownfield", result["pattern"] == "brownfield")
check("__TOLVANE__ is a plain property and reports the shell",
      result["apiPlain"] and result["isTolvane"] is True)
check("metadata carries both labels",
      result["metadata"] == {"currentWindow": {"label": "main"},
                             "currentWebview": {"label": "main"}}, result["metadata"])
check("path separators of this system", result["path"] == {"sep": "/", "delimiter": ":"})
check("convertFileSrc builds scheme://scheme.localhost/<encoded path>",
      result["fileSrc"] == ["asset://asset.localhost/%2Fa%20b%2F%C3%A7.png",
                            "tolvane://tolvane.localhost/x%2Fy"], result["fileSrc"])
check("window-state flags",
      result["flags"] == {"SIZE": 1, "POSITION": 2, "MAXIMIZED": 4, "VISIBLE": 8,
                          "DECORATIONS": 16, "FULLSCREEN": 32, "ALL": 63})
check("API modules", result["modules"] == sorted(
    ["core", "app", "event", "image", "menu", "path", "tray", "webview", "window", "dpi",
     "notification", "opener", "windowState"]), result["modules"])
check("one-shot callback runs once; an unknown id warns with the id",
      result["once"] == [1] and result["warning"] and "reloaded" in result["warning"][0], result)
check("events reach registered listeners with their id; unregistering drops the callback",
      result["events"] == [{"event": "ping", "payload": 5, "id": 7}] and result["unregistered"], result)

# --- the key is not reachable from the page ----------------------------------
SCAN = """
const seen = new Set();
const stack = [[window, 'window']];
const found = [];
const toSource = Function.prototype.toString;
const look = (text, where) => {
  if (typeof text === 'string' && text.includes(needle) && found.length < 5) found.push(where);
};
let visited = 0;
while (stack.length && visited < 400000) {
  const [object, path] = stack.pop();
  if (seen.has(object)) continue;
  seen.add(object);
  visited++;
  if (typeof object === 'function') {
    try { look(toSource.call(object), path + ' (source)'); } catch (_) {}
  }
  const push = (value, where) => {
    if (typeof value === 'string') look(value, where);
    else if (value && (typeof value === 'object' || typeof value === 'function')) stack.push([value, where]);
  };
  if (object instanceof Map) {
    for (const [k, v] of object) { push(k, path + '[key]'); push(v, path + '[' + String(k) + ']'); }
  }
  let keys = [];
  try { keys = Reflect.ownKeys(object); } catch (_) {}
  for (const k of keys) {
    let d;
    try { d = Object.getOwnPropertyDescriptor(object, k); } catch (_) { continue; }
    if (!d) continue;
    const where = path + '.' + String(k);
    if (typeof k === 'string') look(k, where + ' (name)');
    push(d.value, where);
    push(d.get, where + ' (get)');
    push(d.set, where + ' (set)');
    if (d.get && object === window) {
      try { push(d.get.call(object), where); } catch (_) {}
    }
  }
  try { push(Object.getPrototypeOf(object), path + '.__proto__'); } catch (_) {}
}
return { found, visited };
"""
result = run(SCAN, needle=KEY)
check("the key is in no global, member or function source",
      result["found"] == [] and result["visited"] > 1000, result)
for control in ("brownfield", "plugin:opener|open_url", "__CHANNEL__:"):
    result = run(SCAN, needle=control)
    check(f"the scan does reach {control!r}", result["found"] != [], result)

# --- a page that replaces built-ins after the scripts ran -------------------
HOOKS = """
// Let the harness attach to this function's promise (it does so from the
// event loop) before anything is hooked.
await new Promise((resolve) => setTimeout(resolve, 0));
const payload = Object.create(null);
payload.m = new Map([['k', 1]]);
payload.u = new Uint8Array([1, 2]);
const options = { headers: { 'X-Extra': 'h' } };
const core = window.__TOLVANE__.core;
// The hooks themselves use only what they captured here, never a hooked
// function, and record every call.
const rApply = Reflect.apply;
const rConstruct = Reflect.construct;
const describe = Object.getOwnPropertyDescriptor;
const define = Object.defineProperty;
const hits = [];
const undo = [];
const hook = (owner, name, label) => {
  const d = describe(owner, name);
  undo[undo.length] = [owner, name, d];
  const original = 'value' in d ? d.value : d.get;
  const wrapper = function () {
    hits[hits.length] = label;
    return new.target ? rConstruct(original, arguments, new.target) : rApply(original, this, arguments);
  };
  define(owner, name, 'value' in d ? { ...d, value: wrapper } : { ...d, get: wrapper });
};
const targets = [
  [window, ['fetch', 'Headers', 'setTimeout', 'encodeURIComponent', 'Map', 'Promise'], 'window'],
  [Headers.prototype, ['set', 'append', 'get', 'forEach', 'entries', 'has', Symbol.iterator], 'Headers'],
  [Response.prototype, ['json', 'text', 'arrayBuffer', 'headers'], 'Response'],
  [Promise.prototype, ['then', 'catch', 'finally'], 'Promise'],
  [JSON, ['stringify', 'parse'], 'JSON'],
  [Map.prototype, ['get', 'set', 'delete', 'has', 'forEach'], 'Map'],
  [Crypto.prototype, ['getRandomValues'], 'crypto'],
  [Reflect, ['apply', 'construct', 'set'], 'Reflect'],
  [Object, ['defineProperty', 'assign', 'freeze'], 'Object'],
  [Function.prototype, ['call', 'apply', 'bind'], 'Function'],
  [Array.prototype, ['push', 'shift', 'slice', Symbol.iterator], 'Array'],
  [Array, ['from', 'isArray'], 'Array'],
  [String.prototype, ['slice', 'indexOf', 'trim', 'toLowerCase'], 'String'],
];
for (let t = 0; t < targets.length; t++) {
  const [owner, names, label] = targets[t];
  for (let n = 0; n < names.length; n++) hook(owner, names[n], label + '.' + String(names[n]));
}
const extra = [];
for (const [ctor, label] of [[Map, 'Map'], [Uint8Array, 'Uint8Array'], [ArrayBuffer, 'ArrayBuffer']]) {
  define(ctor, Symbol.hasInstance, { configurable: true, value() { hits[hits.length] = label + ' instanceof'; return false; } });
  extra[extra.length] = [ctor, Symbol.hasInstance];
}
for (const name of ['headers', 'body', 'method', 'signal', 'window', 'mode', 'credentials', 'cache',
    'redirect', 'referrer', 'integrity', 'keepalive', 'toJSON', 'options', 'Tolvane-Invoke-Key']) {
  // JSON.stringify asks the page's own payload objects for toJSON; that is
  // the page's business. Any other object is the bridge's.
  define(Object.prototype, name, { configurable: true, get() {
    if (this !== payload.m && this !== payload.u && this !== options.headers) hits[hits.length] = 'Object.prototype.' + name;
  } });
  extra[extra.length] = [Object.prototype, name];
}
// Setting up touched hooked functions; only what the calls do counts.
hits.length = 0;
let first, second, count;
try {
  first = await core.invoke('echo', payload, options);
  try {
    second = await core.invoke(CMD, payload);
  } catch (failure) {
    second = { rejected: failure };
  }
} finally {
  count = hits.length;
  for (let i = undo.length - 1; i >= 0; i--) define(undo[i][0], undo[i][1], undo[i][2]);
  for (let i = 0; i < extra.length; i++) delete extra[i][0][extra[i][1]];
}
return { hits: [...new Set(hits.slice(0, count))], first, second };
"""
result = run(HOOKS, CMD="echo")
expected_payload = {"m": {"k": 1}, "u": [1, 2]}
check("the scheme transport uses none of the page's replaced built-ins",
      result["hits"] == [] and result["first"]["payload"] == expected_payload
      and result["second"]["payload"] == expected_payload, result)
take_records()

# --- a failing fetch switches the document to the message transport ----------
load()
result = run("""
const core = window.__TOLVANE__.core;
const before = window.__testWarnings.length;
const first = await core.invoke('broken', { n: 1, u: new Uint8Array([3, 4]) }, { headers: { 'X-Extra': 'h' } });
const second = await core.invoke('echo', new Uint8Array([5]));
const refused = await core.invoke('fail').catch((e) => ({ rejected: e }));
return { first, second, refused, warnings: window.__testWarnings.slice(before) };
""")
seen = take_records()
check("the failed call is resent and resolves",
      result["first"] == {"contentType": "message", "payload": {"n": 1, "u": [3, 4]}}, result)
check("later calls resolve and reject over the message transport",
      result["second"] == {"contentType": "message", "payload": [5]}
      and result["refused"] == {"rejected": "refused"}, result)
check("exactly one console warning, naming the switch, with the error",
      len(result["warnings"]) == 1 and "message transport" in result["warnings"][0][0]
      and len(result["warnings"][0]) == 2, result["warnings"])
check("the scheme endpoint saw only the first attempt",
      [(r["transport"], r["cmd"]) for r in seen]
      == [("scheme", "broken"), ("message", "broken"), ("message", "echo"), ("message", "fail")], seen)
messages = [r for r in seen if r["transport"] == "message"]
check("message text: fields in order, the key last, options marked blocked",
      all(r["fields"] == ["cmd", "callback", "error", "options", "payload", "__TOLVANE_INVOKE_KEY__"]
          and r["keyOk"] and r["options"]["customProtocolIpcBlocked"] is True for r in messages)
      and messages[0]["options"]["headers"] == {"x-extra": "h"}
      and "headers" not in messages[1]["options"], messages)

result = run(HOOKS, CMD="fail")
check("the message transport uses none of the page's replaced built-ins",
      result["hits"] == [] and result["first"]["payload"] == expected_payload
      and result["second"] == {"rejected": "refused"}, result)
take_records()

result = run("return await window.__TOLVANE__.core.invoke('badjson');")
check("after the switch no further scheme request is made",
      [r["transport"] for r in take_records()] == ["message"], result)

# Inside the message text the payload is encoded by the same rules, bytes
# as numbers; the copy of the options made for it too.
MESSAGE_PAYLOADS = [
    ("new Uint8Array([1, 2, 3])", [1, 2, 3]),
    ("new Uint8Array([4, 5]).buffer", [4, 5]),
    ("undefined", {}),
    ("new Map([['k', 1]])", {"k": 1}),
    ("{ m: new Map([['k', 1], ['j', [2]]]) }", {"m": {"k": 1, "j": [2]}}),
    ("{ c: { __TOLVANE_TO_IPC_KEY__() { return 'custom'; } } }", {"c": "custom"}),
    ("{ toJSON() { return new Uint8Array([6]).buffer; } }", [6]),
]
for expression, expected in MESSAGE_PAYLOADS:
    result = run(f"return await window.__TOLVANE__.core.invoke('echo', {expression});")
    check(f"message payload {expression}", result == {"contentType": "message", "payload": expected}, result)
run("""
return await window.__TOLVANE__.core.invoke('echo', {}, {
  __TOLVANE_TO_IPC_KEY__() { return { customProtocolIpcBlocked: true, marked: 1 }; } });
""")
seen = take_records()
check("options with a serialize function travel as its result",
      [r["options"] for r in seen[-1:]] == [{"customProtocolIpcBlocked": True, "marked": 1}], seen)

# A call whose resend over the message transport throws (here its headers
# can be read once only) fails instead of staying pending.
load()
result = run("""
let reads = 0;
const headers = { get 'X-Once'() { if (reads++) throw new Error('read twice'); return 'v'; } };
return await Promise.race([
  window.__TOLVANE__.core.invoke('broken', {}, { headers }).then((ok) => ({ ok }), (e) => ({ rejected: String(e) })),
  new Promise((resolve) => setTimeout(() => resolve('pending'), 3000))]);
""")
check("a resend that throws fails the call", result == {"rejected": "Error: read twice"}, result)
take_records()

load()
result = run("""
const core = window.__TOLVANE__.core;
const before = window.__testWarnings.length;
const value = await core.invoke('badjson');
return { value, warnings: window.__testWarnings.length - before };
""")
seen = take_records()
check("a reload starts on the scheme again; an unreadable body also switches",
      [(r["transport"], r["cmd"]) for r in seen] == [("scheme", "badjson"), ("message", "badjson")]
      and result["warnings"] == 1, (seen, result))

# --- notification shim --------------------------------------------------------
load()
result = run("""
const out = { permission: Notification.permission };
try { Notification.permission = 'denied'; out.assign = 'no error'; } catch (e) { out.assign = e.message; }
out.after = Notification.permission;
new Notification('Randevu', { body: 'Yarın 10:00' });
out.request = await Notification.requestPermission().then((v) => ({ resolved: v }), (e) => ({ rejected: e }));
return out;
""")
seen = take_records()
check("Notification.permission is granted and read-only",
      result["permission"] == "granted" and result["assign"] == "Readonly property"
      and result["after"] == "granted", result)
check("new Notification calls the notify command with the title in the options",
      {"cmd": "plugin:notification|notify", "payload": {"options": {"body": "Yarın 10:00", "title": "Randevu"}}}
      in [{"cmd": r["cmd"], "payload": r["payload"]} for r in seen], seen)
check("requestPermission rejects with the refusal",
      result["request"] == {"rejected": "Command plugin:notification|request_permission not allowed by ACL"},
      result)

# --- link clicks and drag regions ---------------------------------------------
CLICKS = [
    # (markup, event type, event init, commands expected, default prevented)
    ('<a href="https://a.example/x" target="_blank"><span id="t">x</span></a>', "click", "{}",
     [("plugin:opener|open_url", {"url": "https://a.example/x"})], True),
    ('<a href="mailto:a@b.example" target="_blank" id="t">m</a>', "click", "{}",
     [("plugin:opener|open_url", {"url": "mailto:a@b.example"})], True),
    ('<a href="https://a.example/y" id="t">y</a>', "click", "{ ctrlKey: true }",
     [("plugin:opener|open_url", {"url": "https://a.example/y"})], True),
    ('<a href="https://a.example/y" id="t">y</a>', "click", "{}", [], False),
    ('<a href="ftp://a.example/" target="_blank" id="t">f</a>', "click", "{}", [], False),
    ('<a href="https://a.example/" target="_blank" id="t">a</a>', "click", "{ altKey: true }", [], False),
    ('<a href="https://a.example/" target="_blank" id="t">a</a>', "click", "{ button: 1 }", [], False),
    ('<a href="https://a.example/" target="_blank" onclick="event.preventDefault()" id="t">a</a>',
     "click", "{}", [], True),
    ('<div data-tolvane-drag-region id="t">bar</div>', "mousedown", "{ detail: 1 }",
     [("plugin:window|start_dragging", {})], True),
    ('<div data-tolvane-drag-region id="t">bar</div>', "mousedown", "{ detail: 2 }",
     [("plugin:window|internal_toggle_maximize", {})], True),
    ('<div data-tolvane-drag-region><span id="t">child</span></div>', "mousedown", "{}", [], False),
    ('<div data-tolvane-drag-region id="t">bar</div>', "mousedown", "{ button: 2 }", [], False),
]
for markup, event_type, init, expected, prevented in CLICKS:
    take_records()
    result = run(f"""
document.body.innerHTML = {json.dumps(markup)};
let prevented = null;
const late = (e) => {{ prevented = e.defaultPrevented; e.preventDefault(); }};
window.addEventListener({json.dumps(event_type)}, late);
const event = new MouseEvent({json.dumps(event_type)},
  {{ bubbles: true, cancelable: true, composed: true, button: 0, ...{init} }});
const dispatched = document.getElementById('t').dispatchEvent(event);
window.removeEventListener({json.dumps(event_type)}, late);
// A later call of our own: its reply comes after any request the event made.
await window.__TOLVANE__.core.invoke('echo');
await new Promise((r) => setTimeout(r, 50));
return {{ prevented: prevented === null ? !dispatched : prevented }};
""")
    seen = [(r["cmd"], r["payload"]) for r in take_records() if r["cmd"] != "echo"]
    check(f"{event_type} {init} on {markup}",
          seen == expected and result["prevented"] == prevented, (seen, result))

if failures:
    print(f"{len(failures)} checks failed: {failures}")
    sys.exit(1)
print("all page-script checks passed")
