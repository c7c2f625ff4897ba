"""A loopback HTTP server standing in for the panel: every path answers with
the given status and a small page. Prints its port, then serves; each
request line goes to standard error, so tests can see what reached it.

A few paths behave differently, for the navigation and download tests:
  /redirect?to=URL   302 to URL; with &status=S that status instead, with
                     &delay=SECONDS only after that long (POST too)
  /late?delay=SECONDS
                     a small text after that long, for requests in flight
  /frame             a page that tells its parent where it is
  /download/NAME     NAME as an attachment
  /raw/NAME          bytes of a type no web view displays, no file name
  /cut/NAME          NAME as an attachment that breaks off after a few bytes
  /slow/NAME         NAME as a 64 MB attachment sent 64 kB at a time, 0.1 s
                     apart; logs "slow NAME: sent N" after each piece and
                     "slow NAME: dropped by the client" when the reader goes
  /calls             a page that calls the program's commands through the
                     page API and keeps (or, framed, posts to its parent) what
                     each call gave
  /parent?sandbox=S&framecsp=C
                     a page with one iframe of /calls?csp=C, sandboxed by S
  /loop?to=URL       a page that, on every load, sends the top document
                     through /redirect to URL; never cached, so each load
                     is a request
  /html?body=TEXT    TEXT itself as an HTML page, for a fixture that must
                     arrive in the served markup (declarative shadow roots)
Any path with ?csp=C is served with the header Content-Security-Policy: C.
The first request for a path with ?hold=S is answered S seconds late, after
the line "HELD <path>" on standard error; later ones at once.
"""
import html
import http.server
import json
import sys
import threading
import time
import urllib.parse

STATUS = int(sys.argv[1]) if len(sys.argv) > 1 else 200
HELD = set()
HELD_LOCK = threading.Lock()

CALLS = b"""<!doctype html><title>calls</title><script>
window.__results = (async () => {
  const settle = (p) => Promise.race([
    p.then((ok) => ({ ok }), (err) => ({ err: String(err) })),
    new Promise((resolve) => setTimeout(() => resolve('pending'), 5000))]);
  const core = window.__TOLVANE__.core;
  const out = {
    notify: await settle(core.invoke('notify', { title: 'probe', body: location.href })),
    pairs: await settle(core.invoke('set_badge', { count: 0 }, { headers: [['X-Probe', '1']] })),
    objectCommand: await settle(core.invoke({})),
  };
  if (parent !== window) parent.postMessage(JSON.stringify(out), '*');
  return out;
})();
</script>"""

FRAME = b"""<!doctype html><title>frame</title><script>
parent.postMessage(location.href, "*");
</script>"""


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self, status, ctype, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        csp = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("csp")
        if csp:
            self.send_header("Content-Security-Policy", csp[0])
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, query):
        time.sleep(float(query.get("delay", ["0"])[0]))
        self.answer(int(query.get("status", ["302"])[0]), "text/html", b"", [("Location", query["to"][0])])

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if url.path == "/redirect" and "to" in query:
            self.redirect(query)
        else:
            self.answer(STATUS, "text/plain", b"posted")

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if "hold" in query:
            with HELD_LOCK:
                first = self.path not in HELD
                HELD.add(self.path)
            if first:
                sys.stderr.write("HELD %s\n" % self.path)
                sys.stderr.flush()
                time.sleep(float(query["hold"][0]))
        if url.path == "/redirect" and "to" in query:
            self.redirect(query)
        elif url.path == "/late":
            time.sleep(float(query.get("delay", ["1"])[0]))
            self.answer(200, "text/plain", b"late answer")
        elif url.path == "/loop" and "to" in query:
            target = "/redirect?to=" + urllib.parse.quote(query["to"][0], safe="")
            self.answer(200, "text/html",
                        b"<!doctype html><title>loop</title><script>location.replace("
                        + json.dumps(target).encode() + b")</script>",
                        [("Cache-Control", "no-store")])
        elif url.path == "/html" and "body" in query:
            self.answer(200, "text/html", query["body"][0].encode())
        elif url.path == "/frame":
            self.answer(200, "text/html", FRAME)
        elif url.path == "/calls":
            self.answer(200, "text/html", CALLS)
        elif url.path == "/parent":
            sandbox = query.get("sandbox")
            src = "/calls?csp=" + urllib.parse.quote(query.get("framecsp", [""])[0])
            self.answer(200, "text/html", (
                "<!doctype html><script>window.__frame = new Promise((resolve) => {"
                " onmessage = (e) => resolve(JSON.parse(e.data)); });</script><iframe "
                + ('sandbox="%s" ' % html.escape(sandbox[0]) if sandbox else "")
                + 'src="%s"></iframe>' % html.escape(src)).encode())
        elif url.path == "/globals-frame":
            # Answers its parent with the globals this frame sees.
            self.answer(200, "text/html",
                        b"<!doctype html><script>onmessage = e => parent.postMessage(JSON.stringify("
                        b"[window.__TOLVANE_PANEL_URL__, window.__TOLVANE_DESKTOP__]), '*')</script>")
        elif url.path.startswith("/download/"):
            name = urllib.parse.unquote(url.path[len("/download/"):])
            # The UTF-8 form, so names outside ASCII arrive intact.
            self.answer(200, "text/plain", ("file " + name).encode(),
                        [("Content-Disposition",
                          "attachment; filename*=UTF-8''" + urllib.parse.quote(name))])
        elif url.path.startswith("/cut/"):
            name = urllib.parse.unquote(url.path[len("/cut/"):])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "1000000")
            self.send_header("Content-Disposition", "attachment; filename*=UTF-8''" + urllib.parse.quote(name))
            self.end_headers()
            self.wfile.write(b"partial " * 512)
            self.wfile.flush()
            self.close_connection = True
        elif url.path.startswith("/slow/"):
            name = urllib.parse.unquote(url.path[len("/slow/"):])
            piece = b"s" * 65536
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(piece) * 1024))
            self.send_header("Content-Disposition", "attachment; filename*=UTF-8''" + urllib.parse.quote(name))
            self.end_headers()
            try:
                for n in range(1, 1025):
                    self.wfile.write(piece)
                    self.wfile.flush()
                    sys.stderr.write("slow %s: sent %d\n" % (name, n * len(piece)))
                    sys.stderr.flush()
                    time.sleep(0.1)
            except OSError:
                sys.stderr.write("slow %s: dropped by the client\n" % name)
                sys.stderr.flush()
            self.close_connection = True
        elif url.path.startswith("/raw/"):
            self.answer(200, "application/octet-stream", b"\x00\x01raw " + url.path.encode())
        else:
            body = b"<!doctype html><title>panel</title><p>panel " + self.path.encode() + b"</p>"
            self.answer(STATUS, "text/html", body)

    def log_message(self, fmt, *args):
        sys.stderr.write((fmt % args) + "\n")
        sys.stderr.flush()


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2]) if len(sys.argv) > 2 else 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
