"""Finds and ends the web processes of a running program, as a user with a
process manager would: by PID, from outside.

  pids ROOT                 the web processes below process ROOT, one a line
  kill-new ROOT [PID...]    waits up to 20 s for a web process below ROOT
                            that is none of the PIDs given, kills it (SIGKILL)
                            the moment it is seen and prints its PID
  count ROOT SECONDS        watches for SECONDS and prints how many web
                            processes were seen below ROOT, and their PIDs

The web process may sit inside a sandbox (bubblewrap) a few levels below
the program; it is known by its command name.
"""
import os
import signal
import sys
import time

NAME = "WebKitWebProces"  # the kernel keeps 15 characters of the name


def table():
    """{pid: (parent pid, command name)} of every process there is."""
    procs = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The name is in parentheses and may itself hold blanks or ")".
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        procs[int(entry)] = (parent, name)
    return procs


def web_processes(root):
    procs = table()
    found = []
    for pid, (parent, name) in procs.items():
        if name != NAME:
            continue
        seen = set()
        while parent not in (0, 1, root) and parent not in seen:
            seen.add(parent)
            parent = procs.get(parent, (0, ""))[0]
        if parent == root:
            found.append(pid)
    return sorted(found)


def started(pid):
    """Whether the web process runs the engine's own code: it has started
    the engine's threads (a library starts one or two before that). Killed
    earlier, before it has told the engine its PID, it takes the whole
    program down with it: the engine gives up on a web process it cannot
    account for."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1]) >= 5
    except OSError:
        pass
    return False


def main():
    command, root = sys.argv[1], int(sys.argv[2])
    if command == "pids":
        for pid in web_processes(root):
            print(pid)
    elif command == "kill-new":
        known = {int(p) for p in sys.argv[3:]}
        end = time.monotonic() + 20
        while time.monotonic() < end:
            for pid in web_processes(root):
                if pid not in known and started(pid):
                    os.kill(pid, signal.SIGKILL)
                    print(pid)
                    return 0
            time.sleep(0.002)
        print("no new web process", file=sys.stderr)
        return 1
    elif command == "count":
        seen = set()
        end = time.monotonic() + float(sys.argv[3])
        while time.monotonic() < end:
            seen.update(web_processes(root))
            time.sleep(0.01)
        print(len(seen), *sorted(seen))
    return 0


sys.exit(main())
