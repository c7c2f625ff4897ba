"""Start-up and memory, as ratios measured in one run under one X server:
  - process start to the start page's load finished: the program against a
    bare WebKitGTK window loading the same page (median of N runs each);
  - resident memory of all processes (the program and its web processes)
    one second after load, against the bare window, and against
    `chromium --app` on the same page when Chromium is installed.
The program must be built with the "bench" preset (release with the
test-only hooks, which report the load). Run:
  cmake --preset bench && cmake --build --preset bench
  xvfb-run -a dbus-run-session -- /usr/bin/python3 bench/startup.py build/bench"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
runs = int(os.environ.get("BENCH_RUNS", "7"))
program = os.path.join(build, "tolvane")
bare = os.path.join(build, "bench", "bench_bare_webview")
page = os.path.join(build, "generated", "index.html")


def tree_rss_kib(pid):
    out = subprocess.run(["ps", "-eo", "pid=,ppid=,rss="], capture_output=True, text=True).stdout
    children, rss = {}, {}
    for line in out.splitlines():
        p, pp, r = map(int, line.split())
        children.setdefault(pp, []).append(p)
        rss[p] = r
    total, stack = 0, [pid]
    while stack:
        p = stack.pop()
        total += rss.get(p, 0)
        stack.extend(children.get(p, []))
    return total


def measure(argv, env):
    t0 = time.monotonic_ns()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    loaded = int(p.stdout.readline())
    time.sleep(1)
    rss = tree_rss_kib(p.pid)
    p.terminate()
    p.wait()
    return loaded - t0, rss


def run_program():
    home = tempfile.mkdtemp()
    env = dict(os.environ, XDG_DATA_HOME=home + "/d", XDG_CONFIG_HOME=home + "/c", XDG_RUNTIME_DIR=home,
               TOLVANE_BENCH_LOADED="1", TOLVANE_TEST_PANEL_URL="http://127.0.0.1:9/panel")
    try:
        return measure([program], env)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def chromium_rss_kib():
    """Chromium as an app window on the same page, three seconds after start."""
    exe = shutil.which("chromium")
    if not exe:
        return None
    profile = tempfile.mkdtemp()
    argv = [exe, "--app=file://" + page, "--user-data-dir=" + profile, "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-gpu", "--disable-quic"]
    if os.geteuid() == 0:
        argv.append("--no-sandbox")  # Chromium refuses to run as root otherwise
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(3)
    rss = tree_rss_kib(p.pid)
    p.terminate()
    p.wait()
    shutil.rmtree(profile, ignore_errors=True)
    return rss


results = {"program": [], "bare": []}
for _ in range(runs):  # interleaved, so both see the same machine
    results["program"].append(run_program())
    results["bare"].append(measure([bare, page], dict(os.environ)))
med = {k: (statistics.median(t for t, _ in v) / 1e6, statistics.median(r for _, r in v) / 1024)
       for k, v in results.items()}
(pt, pm), (bt, bm) = med["program"], med["bare"]
print(f"start to loaded start page: program {pt:.0f} ms, bare WebKitGTK {bt:.0f} ms, ratio {pt / bt:.2f}")
print(f"resident memory, all processes: program {pm:.0f} MiB, bare WebKitGTK {bm:.0f} MiB, ratio {pm / bm:.2f}")
chromium = [r for r in (chromium_rss_kib() for _ in range(3)) if r]
if chromium:
    cm = statistics.median(chromium) / 1024
    print(f"resident memory against chromium --app on the same page: {pm:.0f} MiB vs {cm:.0f} MiB, ratio {pm / cm:.2f}")
else:
    print("chromium --app: not installed, not measured")
