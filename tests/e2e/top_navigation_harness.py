#!/usr/bin/python3
"""Runs the top-navigation script in a real WebKitWebView and checks its
answers against the engine's own navigations.

The script runs in an isolated script world of the top document, as the
web-process extension runs it. Each case loads a page, acts in the page's
own world (clicks, submits), and holds every navigation the engine asks
about while the script is asked whether it is the top document's, then lets
it go: whether the top document then commits a new page says where the
engine really sent it. A case states what the engine does (top, frame, or
nothing) and what the script must answer.

Usage: top_navigation_harness.py SCRIPT.js
"""
import http.server
import sys
import threading

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

WORLD = "tolvane-top-navigation-test"
SCRIPT = open(sys.argv[1], encoding="utf-8").read()


class Pages(http.server.BaseHTTPRequestHandler):
    """Answers every request with a small page, for frames and forms."""

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        body = b"<!doctype html><p>served</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST = answer

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
threading.Thread(target=server.serve_forever, daemon=True).start()
ORIGIN = f"http://127.0.0.1:{server.server_address[1]}"
BASE = f"{ORIGIN}/panel"
FRAME = '<iframe name="f" src="/frame"></iframe>'

# (name, page body, action in the page's world, what the engine does,
#  whether the script says it is the top document's, extra questions asked
#  before the engine's own: (address, expected answer))
# What the engine does: "top" (the top document navigates), "frame" (frame f
# navigates), "none" (nothing navigates; the script is then asked for
# `asked`). A link's address is {O}/x unless said otherwise.
CASES = [
    ("a link without a target", '<a id=a href="/x">x</a>', "a.click()", "top", True),
    ("a link to _self", '<a id=a target=_self href="/x">x</a>', "a.click()", "top", True),
    ("a link to _TOP", '<a id=a target=_TOP href="/x">x</a>', "a.click()", "top", True),
    ("a link to _parent", '<a id=a target=_parent href="/x">x</a>', "a.click()", "top", True),
    ("an empty target and no base", '<a id=a target="" href="/x">x</a>', "a.click()", "top", True),
    ("a link around a span", '<a id=a href="/x"><span id=s>x</span></a>', "s.click()", "top", True),
    ("an image map's area",
     '<img usemap="#m" src="data:,"><map name=m><area id=a href="/x" shape=default></map>', "a.click()",
     "top", True),
    ("a link removed as it is clicked", '<a id=a href="/x">x</a>', "a.click(); a.remove()", "top", True),
    ("a link into the frame", FRAME + '<a id=a target=f href="/x">x</a>', "a.click()", "frame", False),
    ("an empty target under <base target=f>", FRAME + '<base target=f><a id=a target="" href="/x">x</a>',
     "a.click()", "frame", False),
    ("no target under <base target=f>", FRAME + '<base target=f><a id=a href="/x">x</a>', "a.click()",
     "frame", False),
    ("an SVG base before <base target=f>",
     FRAME + '<svg><base target=_self /></svg><base target=f><a id=a href="/x">x</a>', "a.click()", "frame",
     False),
    ("a link into the frame under <base target=_self>", FRAME + '<base target=_self><a id=a target=f href="/x">x</a>',
     "a.click()", "frame", False),
    ("a link in an open shadow root",
     '<div id=h></div>',
     "const r = h.attachShadow({mode: 'open'}); r.innerHTML = '<a href=\"/x\">x</a>'; r.firstChild.click()",
     "top", True),
    # Unseen from outside: no record, so the program takes its slower path.
    ("a link in a closed shadow root",
     '<div id=h></div>',
     "const r = h.attachShadow({mode: 'closed'}); r.innerHTML = '<a href=\"/x\">x</a>'; r.firstChild.click()",
     "top", False),
    # A custom element inside a link may hide a link of its own that targets
    # the frame, with the same address: the engine follows that one.
    ("a frame's link hidden in a custom element inside a top link",
     FRAME + '<a href="/x"><x-icon id=h></x-icon></a>',
     "const r = h.attachShadow({mode: 'closed'}); r.innerHTML = '<a target=f href=\"/x\"><b>x</b></a>';"
     " r.firstChild.firstChild.click()",
     "frame", False),
    ("a button inside a link", '<a href="/x"><button id=b>x</button></a>', "b.click()", "top", False),
    ("a link in editable content", FRAME + '<div contenteditable><a id=a href="/x">x</a></div>',
     "a.click()", "none", False),
    ("a link in a designMode document", '<a id=a href="/x">x</a>', "document.designMode = 'on'; a.click()",
     "none", False),
    ("a link in a designMode document whose name is taken by an element",
     '<img name=designMode><a id=a href="/x">x</a>', "document.designMode = 'on'; a.click()", "none", False),
    ("a GET form in a document whose URL and base are taken by elements",
     '<img name=URL><img name=baseURI><form id=f0><input name=q value=1><button id=b>go</button></form>',
     "b.click()", "top", True),
    ("a prevented link", '<a id=a href="/x">x</a>',
     "a.addEventListener('click', e => e.preventDefault()); a.click()", "none", False),
    ("a link whose address changes while it is clicked", '<a id=a href="/x">x</a>',
     "a.addEventListener('click', () => { a.href = '/y' }); a.click()", "top", True,
     [("{O}/x", False)]),
    ("an SVG link", '<svg><a id=a href="/x"><text y="20">x</text></a></svg>', "a.dispatchEvent(new MouseEvent('click', {bubbles: true}))",
     "top", False),
    ("a GET form",
     '<form id=f0 action="/x?old=1#part"><input name=q value="a b&c"><input type=checkbox name=c checked>'
     '<input type=checkbox name=u><input type=radio name=r value=2 checked><input name=d disabled value=1>'
     '<select name=s multiple><option selected>o1<option>o2<option selected value=v3>o3</select>'
     '<textarea name=t>l1\nl2</textarea><input type=hidden name="ü" value="ğ">'
     '<button id=b name=go value=yes>go</button><button name=other value=no>no</button></form>',
     "b.click()", "top", True,
     [("{O}/x?q=a+b%26c#part", False), ("{O}/x?old=1#part", False)]),
    ("an ASCII GET form with another accept-charset",
     '<form id=f0 action="/x" accept-charset=iso-8859-9><input name=q value="a b"><button id=b>go</button></form>',
     "b.click()", "top", True),
    ("a GET form with another accept-charset",
     '<form id=f0 action="/x" accept-charset=iso-8859-9><input name=q value="\u011f"><button id=b>go</button></form>',
     "b.click()", "top", False),
    ("a GET form with its own data elsewhere first", '<form id=f0 action="/x"><input name=q value=1><button id=b>go</button></form>',
     "b.click()", "top", True, [("{O}/x?q=2", False)]),
    ("a POST form", '<form id=f0 method=post action="/x?k=1"><input name=q value=1><button id=b>go</button></form>',
     "b.click()", "top", True, [("{O}/x?k=1&q=1", False)]),
    ("a form removed as it is sent", '<form id=f0 action="/x"><input name=q value=1><button id=b>go</button></form>',
     "b.click(); f0.remove()", "top", True),
    ("a form sent by script", '<form id=f0 action="/x"><input name=q value=1></form>', "f0.requestSubmit()",
     "top", True),
    ("a form into the frame", FRAME + '<form id=f0 target=f action="/x"><button id=b>go</button></form>',
     "b.click()", "frame", False),
    ("a form under <base target=f>", FRAME + '<base target=f><form id=f0 action="/x"><button id=b>go</button></form>',
     "b.click()", "frame", False),
    ("a button's formtarget into the frame",
     FRAME + '<form id=f0 action="/x"><button id=b formtarget=f>go</button></form>', "b.click()", "frame", False),
    ("a button's formtarget _self over the form's frame",
     FRAME + '<form id=f0 target=f action="/x"><button id=b formtarget=_self>go</button></form>', "b.click()",
     "top", True),
    ("a button's formaction and formmethod",
     '<form id=f0 action="/y"><button id=b formaction="/x" formmethod=post name=n value=v>go</button></form>',
     "b.click()", "top", True, [("{O}/y?n=v", False)]),
    ("controls named like the form's properties",
     '<form id=f0 action="/x"><input name=action value="/z"><input name=target value=f>'
     '<input name=getAttribute value=1><input name=elements><button id=b>go</button></form>',
     "b.click()", "top", True),
    ("a dialog form", '<dialog open><form id=f0 method=dialog action="/x"><button id=b>go</button></form></dialog>',
     "b.click()", "none", False),
    ("a prevented form", '<form id=f0 action="/x"><button id=b>go</button></form>',
     "f0.addEventListener('submit', e => e.preventDefault()); b.click()", "none", False),
    ("a form with a file field", '<form id=f0 action="/x"><input type=file name=p><button id=b>go</button></form>',
     "b.click()", "top", False),
]


class Harness:
    def __init__(self):
        manager = WebKit2.UserContentManager()
        manager.add_script(WebKit2.UserScript.new_for_world(
            "window.__top = " + SCRIPT + ";", WebKit2.UserContentInjectedFrames.TOP_FRAME,
            WebKit2.UserScriptInjectionTime.START, WORLD, None, None))
        self.view = WebKit2.WebView.new_with_user_content_manager(manager)
        self.view.connect("decide-policy", self.on_decide_policy)
        self.view.connect("load-changed", self.on_load_changed)
        window = Gtk.Window()
        window.add(self.view)
        window.show_all()
        self.failures = []
        self.loop = GLib.MainLoop()
        self.armed = False
        self.refuse_unasked = False
        self.loaded = False
        self.committed = False
        self.questions = []  # (address, answer) for each navigation held

    def wait(self, seconds, until=lambda: False):
        deadline = GLib.get_monotonic_time() + int(seconds * 1e6)
        while GLib.get_monotonic_time() < deadline and not until():
            GLib.MainContext.default().iteration(False)

    def run_script(self, script, world=None):
        result = {}

        def done(view, res):
            try:
                value = view.evaluate_javascript_finish(res)
                result["value"] = value.to_boolean() if value.is_boolean() else None
            except GLib.Error as error:
                result["error"] = error.message

        self.view.evaluate_javascript(script, -1, world, None, None, done)
        self.wait(5, lambda: result)
        return result

    def ask(self, address):
        got = self.run_script(f"__top({address!r})", WORLD)
        return got.get("value")

    def on_decide_policy(self, _view, decision, kind):
        if not self.armed:
            return False
        if kind == WebKit2.PolicyDecisionType.NEW_WINDOW_ACTION:
            self.questions.append(("new window", None))
            decision.ignore()
            return True
        if kind != WebKit2.PolicyDecisionType.NAVIGATION_ACTION:
            return False
        if self.refuse_unasked:
            decision.ignore()
            return True
        address = decision.get_navigation_action().get_request().get_uri()
        # Held while the script is asked, as the program holds it (the
        # closure keeps the decision).

        def answered(view, res):
            try:
                value = view.evaluate_javascript_finish(res)
                answer = value.to_boolean() if value.is_boolean() else None
            except GLib.Error:
                answer = None
            self.questions.append((address, answer))
            decision.use()

        self.view.evaluate_javascript(f"__top({address!r})", -1, WORLD, None, None, answered)
        return True

    def on_load_changed(self, _view, event):
        if event == WebKit2.LoadEvent.COMMITTED and self.armed:
            self.committed = True
        if event == WebKit2.LoadEvent.FINISHED:
            self.loaded = True

    def check(self, name, condition, detail=""):
        print(f"{'ok' if condition else 'not ok'} - {name}{'' if condition else ' ' + detail}")
        if not condition:
            self.failures.append(name)

    def run_case(self, name, body, action, engine, expected, extra=()):
        self.armed = self.loaded = self.committed = False
        self.questions = []
        self.view.load_html(f"<!doctype html><meta charset=utf-8><body>{body}</body>", BASE)
        self.wait(10, lambda: self.loaded)
        self.wait(0.3)  # the frame's own load
        self.armed = True
        got = self.run_script(f"{{ {action} }}")
        if "error" in got:
            self.check(name, False, f"action failed: {got['error']}")
            return
        # Questions the page's frames or anyone else ask first: answered
        # no, and the record stays for its own navigation.
        for address, answer in extra:
            address = address.replace("{O}", ORIGIN)
            self.check(f"{name}: asked first for {address}", self.ask(address) is answer)
        if engine == "none":
            self.wait(0.5)
            self.check(f"{name}: nothing navigates", not self.questions, f"navigations: {self.questions}")
            self.check(f"{name}: not the top's", self.ask(f"{ORIGIN}/x") is False)
            return
        self.wait(3, lambda: self.questions and (self.committed or engine != "top"))
        self.wait(0.3)
        navigations = [q for q in self.questions if q[0] != "new window"]
        self.check(f"{name}: one navigation", len(navigations) == 1, f"navigations: {self.questions}")
        if navigations:
            address, answer = navigations[0]
            if self.committed:
                where = "top"
            else:
                self.wait(3, lambda: self.run_script(f"frames.f?.location.href === {address!r}").get("value"))
                frame = self.run_script(f"frames.f?.location.href === {address!r}").get("value")
                where = "frame" if frame else "nowhere"
            self.check(f"{name}: the engine sends it to the {engine}", where == engine, f"it went to the {where}")
            self.check(f"{name}: the script answers {expected} for {address}", answer is expected,
                       f"it answered {answer}")
            if answer:
                # A record answers once.
                self.check(f"{name}: a second question is not the top's", self.ask(address) is False)


def main():
    harness = Harness()
    for case in CASES:
        harness.run_case(*case)
    # A record is proof for two seconds. The engine's navigations are
    # turned down unasked here, so the record stays for the questions.
    harness.armed = harness.loaded = False
    harness.view.load_html("<!doctype html><body><a id=a href='/x'>x</a></body>", BASE)
    harness.wait(10, lambda: harness.loaded)
    harness.refuse_unasked = True
    harness.armed = True
    harness.run_script("a.click()")
    harness.check("a fresh record is the top's", harness.ask(f"{ORIGIN}/x") is True)
    harness.run_script("a.click()")
    harness.wait(2.1)
    harness.check("a record older than two seconds is not the top's", harness.ask(f"{ORIGIN}/x") is False)
    server.shutdown()
    if harness.failures:
        print(f"{len(harness.failures)} failed: {', '.join(harness.failures)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
