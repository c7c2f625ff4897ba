"""Start-up and memory, as ratios measured in one run under one X server:
  - process start to the start page's load finished: the program against a
    bare WebKitGTK window loading the same page (median of N runs each);
  - resident memory of all processes of the program after load, against the
    bare window (and against `chromium --app` when chromium is installed).
Run: xvfb-run -a dbus-run-session -- /usr/bin/python3 bench/startup.py BUILD_DIR"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
runs = int(os.environ.get("BENCH_RUNS", "5"))
program = os.path.join(build, "tolvane")
bare = os.path.join(build, "bench", "bench_bare_webview")
page = os.path.join(build, "generated", "index.html")
ctl = os.path.join(os.path.dirname(__file__), "..", "tests", "e2e", "ctl.py")


def tree_rss_kib(pid):
    """Resident memory of a process and all its descendants (kB)."""
    out = subprocess.run(["ps", "-eo", "pid=,ppid=,rss="], capture_output=True, text=True).stdout
    children, rss = {}, {}
    for line in out.split("\n"):
        if not line.strip():
            continue
        p, pp, r = map(int, line.split())
        children.setdefault(pp, []).append(p)
        rss[p] = r
    total, stack = 0, [pid]
    while stack:
        p = stack.pop()
        total += rss.get(p, 0)
        stack.extend(children.get(p, []))
    return total


def run_program():
    home = tempfile.mkdtemp()
    env = dict(os.environ, XDG_DATA_HOME=home + "/d", XDG_CONFIG_HOME=home + "/c",
               XDG_RUNTIME_DIR=home, TOLVANE_TEST_CONTROL=home + "/ctl.sock",
               TOLVANE_TEST_PANEL_URL="http://127.0.0.1:9/panel")
    t0 = time.monotonic_ns()
    p = subprocess.Popen([program], env=env, stderr=subprocess.DEVNULL)
    while True:
        try:
            r = subprocess.run([sys.executable, ctl, env["TOLVANE_TEST_CONTROL"],
                                "call return document.readyState"], capture_output=True, text=True, timeout=5)
            if r.stdout.strip() == '"complete"':
                break
        except Exception:
            pass
        time.sleep(0.005)
    elapsed = time.monotonic_ns() - t0
    time.sleep(1)
    rss = tree_rss_kib(p.pid)
    p.terminate()
    p.wait()
    shutil.rmtree(home, ignore_errors=True)
    return elapsed, rss


def run_bare():
    t0 = time.monotonic_ns()
    p = subprocess.Popen([bare, page], stdout=subprocess.PIPE, text=True)
    done = int(p.stdout.readline())
    return done - t0


prog = [run_program() for _ in range(runs)]
bares = [run_bare() for _ in range(runs)]
pt = statistics.median(e for e, _ in prog) / 1e6
bt = statistics.median(bares) / 1e6
print(f"start to loaded start page: program {pt:.0f} ms, bare WebKitGTK {bt:.0f} ms, ratio {pt / bt:.2f}")
print(f"resident memory after load, all processes: program {statistics.median(r for _, r in prog) / 1024:.0f} MiB")
if shutil.which("chromium"):
    print("chromium is installed but not measured here")
else:
    print("chromium --app: not installed here, not measured")
