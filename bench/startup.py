"""Start-up as the user waits for it: process start until the panel page has
drawn its first frame after `load`, through the program's start page, over
https; against a bare WebKitGTK window and `chromium --app` loading the same
panel page directly, in one interleaved run. Also the memory (PSS) and the
CPU time of each subject's whole process tree two seconds after that.

Run through bench/startup.sh, which builds the program for a panel origin on
https://localhost:PORT, makes a test CA trusted by the system store, and
provides the X display and the session bus.

Conditions are the same for every subject:
  - each run gets a fresh profile (the program: fresh config, data and
    runtime folders; the others: a fresh data folder);
  - caches of the system that are not the subject's profile, above all the
    GL shader cache, are the runner's for every subject: the anchors use
    them, and so does a user's every start after the first;
  - the server answers at once on every request, without Nagle's delay: the
    program's probe and its panel navigation share one kept-alive
    connection, which a server that waits for the acknowledgement of its
    headers before sending the body would hold back by the client's delayed
    acknowledgement (40 ms), a delay the anchors, with one request per
    connection, never see.

With --rtt MS the server stands in for a panel across the internet: a new
connection is answered two round trips late (TCP and TLS 1.3 hand-shakes)
and every request one round trip late. Loopback itself has no delay to add
to (no netem here), so the server waits instead.
"""
import argparse
import http.server
import os
import shutil
import signal
import socketserver
import ssl
import statistics
import subprocess
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
CLK_TCK = os.sysconf("SC_CLK_TCK")


class Events:
    """Requests seen by the server, by run. Requests that carry no run id
    (the program's own probe and its navigation to the panel) belong to the
    run in progress."""

    def __init__(self):
        self.cond = threading.Condition()
        self.current = None
        self.seen = {}

    def add(self, run, kind, q):
        t = time.monotonic()
        with self.cond:
            run = run or self.current
            self.seen.setdefault(run, {}).setdefault(kind, (t, q))
            self.cond.notify_all()

    def wait(self, run, kind, timeout):
        end = time.monotonic() + timeout
        with self.cond:
            while kind not in self.seen.get(run, {}):
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)
            return self.seen[run][kind]


def serve(events, port, cert, key, rtt_ms=0.0):
    page = open(os.path.join(HERE, "panel.html"), "rb").read()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        disable_nagle_algorithm = True

        def log_message(self, *args):
            pass

        def setup(self):
            # The hand-shake is made here, in the connection's own thread,
            # so a held-back connection holds back no other.
            if rtt_ms:
                time.sleep(2 * rtt_ms / 1000)
            self.request.do_handshake()
            super().setup()

        def do_GET(self):
            if rtt_ms:
                time.sleep(rtt_ms / 1000)
            u = urllib.parse.urlsplit(self.path)
            q = dict(urllib.parse.parse_qsl(u.query))
            if u.path == "/ready":
                events.add(q.get("run"), "ready", q)
                code, body, ctype = 204, b"", "text/plain"
            elif u.path in ("/", "/panel"):
                events.add(q.get("run"), "page", q)
                code, body, ctype = 200, page, "text/html; charset=utf-8"
            else:
                code, body, ctype = 404, b"not found", "text/plain"
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            if body and self.command != "HEAD":
                self.wfile.write(body)

        do_HEAD = do_GET

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

        def handle_error(self, request, client_address):
            pass  # a connection its client gave up (a browser's spare one)

    server = Server(("127.0.0.1", port), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def procs():
    out = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            s = open(f"/proc/{d}/stat").read()
        except OSError:
            continue
        f = s[s.rindex(")") + 2:].split()
        out[int(d)] = {"ppid": int(f[1]), "sid": int(f[3]), "cpu": (int(f[11]) + int(f[12])) / CLK_TCK}
    return out


def tree(root):
    """The subject's processes: its descendants and everything in its session."""
    ps = procs()
    kids = {}
    for pid, p in ps.items():
        kids.setdefault(p["ppid"], []).append(pid)
    found, todo = set(), [root]
    while todo:
        pid = todo.pop()
        if pid in ps and pid not in found:
            found.add(pid)
            todo += kids.get(pid, [])
    found |= {pid for pid, p in ps.items() if p["sid"] == root}
    return found, ps


def pss_kib(pid):
    try:
        for line in open(f"/proc/{pid}/smaps_rollup"):
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_once(subject, args, events, run_id):
    tmp = tempfile.mkdtemp(prefix="tolvane-bench-")
    url = f"https://localhost:{args.port}/panel?run={run_id}"
    argv, env = subject["make"](url, tmp)
    events.current = run_id
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=env, cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    result = {"ok": False}
    ready = events.wait(run_id, "ready", args.timeout)
    if ready is not None:
        page = events.seen[run_id].get("page")
        time.sleep(args.settle)
        pids, ps = tree(proc.pid)
        result = {"ok": True, "ready_ms": (ready[0] - t0) * 1000,
                  "requested_ms": (page[0] - t0) * 1000 if page else float("nan"),
                  "page_load_ms": float(ready[1].get("load", "nan")),
                  "page_ready_ms": float(ready[1].get("ready", "nan")),
                  "pss_mb": sum(pss_kib(p) for p in pids) / 1024,
                  "cpu_s": sum(ps[p]["cpu"] for p in pids), "procs": len(pids)}
    pids, _ = tree(proc.pid)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for p in pids:
            try:
                os.kill(p, sig)
            except ProcessLookupError:
                pass
        try:
            proc.wait(5)
            time.sleep(0.2)
        except subprocess.TimeoutExpired:
            continue
        pids, _ = tree(proc.pid)
        if not pids:
            break
    shutil.rmtree(tmp, ignore_errors=True)
    return result


def subjects(args):
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")

    def bare(url, tmp):
        return [args.bare, url, tmp], dict(os.environ)

    def chromium(url, tmp):
        argv = [shutil.which("chromium"), "--app=" + url, "--user-data-dir=" + tmp, "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-quic", "--window-size=1360,860",
                # Chromium keeps a certificate store of its own, without the test CA.
                "--ignore-certificate-errors"]
        if os.geteuid() == 0:
            argv.append("--no-sandbox")  # Chromium refuses to run as root otherwise
        return argv, dict(os.environ)

    def program(path):
        def make(url, tmp):
            os.makedirs(tmp + "/run", mode=0o700)
            env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=tmp + "/config", XDG_DATA_HOME=tmp + "/data",
                       XDG_RUNTIME_DIR=tmp + "/run", XDG_CACHE_HOME=cache)
            return [path], env
        return make

    out = [{"name": "A", "what": "bare WebKitGTK window", "make": bare}]
    if shutil.which("chromium"):
        out.append({"name": "B", "what": "chromium --app", "make": chromium})
    else:
        print("chromium is not installed: B is not measured (apt-get install chromium)")
    if args.before:
        out.append({"name": "D0", "what": "the program as built elsewhere (--before)", "make": program(args.before)})
    out.append({"name": "D", "what": "the program, through its start page", "make": program(args.program)})
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--before", help="another build of the program (same panel origin), measured as D0")
    ap.add_argument("--port", type=int, default=18600)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--settle", type=float, default=2.0)
    ap.add_argument("--timeout", type=float, default=40.0)
    ap.add_argument("--rtt", type=float, default=0.0,
                    help="round-trip time (ms) the server stands in for: 2 per new connection, 1 per request")
    args = ap.parse_args()
    args.program, args.bare = os.path.abspath(args.program), os.path.abspath(args.bare)
    if args.before:
        args.before = os.path.abspath(args.before)

    events = Events()
    serve(events, args.port, args.cert, args.key, args.rtt)
    subs = subjects(args)
    rounds = []
    for r in range(args.warmup + args.rounds):
        row = {}
        for s in subs:  # interleaved: every subject sees the same machine in each round
            res = run_once(s, args, events, f"{s['name']}-{r}")
            row[s["name"]] = res
            state = f"ready {res['ready_ms']:.0f} ms" if res["ok"] else "no ready signal"
            print(f"round {r - args.warmup + 1 if r >= args.warmup else 'warm-up'} {s['name']}: {state}", flush=True)
        if r >= args.warmup:
            rounds.append(row)

    metrics = [("ready_ms", "start to panel ready (ms)"), ("requested_ms", "start to first panel request (ms)"),
               ("page_ready_ms", "panel navigation to ready, page clock (ms)"),
               ("pss_mb", "PSS of the tree (MB)"), ("cpu_s", "CPU time of the tree (s)"), ("procs", "processes")]
    names = [s["name"] for s in subs]
    print()
    for s in subs:
        print(f"{s['name']}: {s['what']}")
    print()
    print("| metric | " + " | ".join(names) + " |")
    print("|---" * (len(names) + 1) + "|")
    for key, label in metrics:
        cells = []
        for n in names:
            v = [row[n][key] for row in rounds if row[n]["ok"]]
            cells.append(f"{statistics.median(v):.2f}" if v else "-")
        print(f"| {label} | " + " | ".join(cells) + " |")
    print()
    print("Ratios, median of the per-round ratios (rounds: %d):" % len(rounds))
    print("| pair | ready | PSS | CPU |")
    print("|---|---|---|---|")
    for other in [n for n in names if n != "D"]:
        cells = []
        for key in ("ready_ms", "pss_mb", "cpu_s"):
            v = [row["D"][key] / row[other][key] for row in rounds
                 if row["D"]["ok"] and row[other]["ok"] and row[other][key]]
            cells.append(f"{statistics.median(v):.2f}" if v else "-")
        print(f"| D/{other} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
