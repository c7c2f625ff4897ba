#!/usr/bin/env bash
# Notifications go to the session bus's notification server asynchronously:
# identity, silence and literal text as the server receives them, and
# silence (no error, no wait) when there is no server or no bus at all.
set -euo pipefail
driver="$TOLVANE_BUILD_DIR/tests/e2e/notify_driver"
py=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A copy outside the build tree stands for the installed program.
mkdir -p "$tmp/opt/tolvane/bin"
cp "$driver" "$tmp/opt/tolvane/bin/notify_driver"
installed="$tmp/opt/tolvane/bin/notify_driver"

cat >"$tmp/calls.py" <<'PY'
import json, sys, dbus
bus = dbus.SessionBus()
mock = bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
calls = mock.GetCalls(dbus_interface="org.freedesktop.DBus.Mock")
def plain(v):
    if isinstance(v, dbus.Boolean): return bool(v)
    if isinstance(v, (dbus.Dictionary, dict)): return {str(k): plain(x) for k, x in v.items()}
    if isinstance(v, (dbus.Array, list)): return [plain(x) for x in v]
    if isinstance(v, (dbus.String, str)): return str(v)
    if isinstance(v, (int, dbus.Int32, dbus.UInt32)): return int(v)
    return v
print(json.dumps([[str(c[1]), [plain(a) for a in c[2]]] for c in calls], ensure_ascii=False))
PY

# Runs "$@" on a private session bus with the mock server started with the
# given capabilities ("" for no server), then prints the server's call list.
cat >"$tmp/session.sh" <<'SH'
set -euo pipefail
caps="$1"; shift
if [ -n "$caps" ]; then
  /usr/bin/python3 -m dbusmock --template notification_daemon \
    -p "{\"capabilities\": \"$caps\"}" >/dev/null 2>&1 &
  mock=$!
  for _ in $(seq 1 600); do
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications 2>/dev/null \
      | grep -q true && break
    sleep 0.05
  done
fi
rm -f "$TMPDIR_CALLS/calls.json"
"$@"
if [ -n "$caps" ]; then
  /usr/bin/python3 "$TMPDIR_CALLS/calls.py" >"$TMPDIR_CALLS/calls.json"
  kill "$mock"
fi
SH
export TMPDIR_CALLS="$tmp"

title='<b>Kalın</b> & "başlık"'
body='<i>x</i> & y < z'

# 1. A server that reads markup: the body arrives escaped, so it shows as typed.
dbus-run-session -- bash "$tmp/session.sh" "body body-markup" bash -c \
  "'$driver' '$title' '$body' && '$installed' 'İndirme tamamlandı' 'a&b.pdf İndirilenler klasörüne kaydedildi.' 'ikinci' ''" \
  >"$tmp/out1"
cat "$tmp/out1"
grep -c '^returned pending=' "$tmp/out1" | grep -qx 3
[ "$(grep -c '^done$' "$tmp/out1")" = 2 ]

"$py" - "$tmp/calls.json" "$title" "$body" <<'PY'
import json, sys
calls = json.load(open(sys.argv[1]))
title, body = sys.argv[2], sys.argv[3]
names = [c[0] for c in calls]
# Each process asks for the capabilities once, before its notifications.
assert names == ["GetCapabilities", "Notify", "GetCapabilities", "Notify", "Notify"], names
notes = [c[1] for c in calls if c[0] == "Notify"]
for n in notes:
    app, replaces, icon, summary, text, actions, hints, timeout = n
    assert app == "Tolvane", app
    assert replaces == 0 and icon == "" and actions == [], n
    assert hints.get("suppress-sound") is True, hints
    assert timeout == 7000, timeout
# Two notifications started close together may reach the server in either
# order: the installed copy's two are told apart by their titles.
dev, rest = notes[0], sorted(notes[1:], key=lambda n: n[3] != "İndirme tamamlandı")
inst1, inst2 = rest
# Development build: no desktop entry. Installed copy: the identifier.
assert "desktop-entry" not in dev[6], dev[6]
assert inst1[6]["desktop-entry"] == "com.fenquol.tolvane.panel", inst1[6]
assert inst2[6]["desktop-entry"] == "com.fenquol.tolvane.panel", inst2[6]
assert dev[3] == title, dev[3]                      # the summary is never markup
assert dev[4] == "&lt;i&gt;x&lt;/i&gt; &amp; y &lt; z", dev[4]
assert inst1[3] == "İndirme tamamlandı"
assert inst1[4] == "a&amp;b.pdf İndirilenler klasörüne kaydedildi.", inst1[4]
assert inst2[3] == "ikinci" and inst2[4] == "", inst2
print("markup server: ok")
PY

# 2. A server without markup gets the text unchanged.
dbus-run-session -- bash "$tmp/session.sh" "body" "$driver" "$title" "$body" >"$tmp/out2"
"$py" - "$tmp/calls.json" "$body" <<'PY'
import json, sys
calls = json.load(open(sys.argv[1]))
notes = [c[1] for c in calls if c[0] == "Notify"]
assert len(notes) == 1 and notes[0][4] == sys.argv[2], notes
print("plain server: ok")
PY

# 3. A bus without a notification server, and 4. no bus at all: the call
# returns with the work pending, and the failure later is silent.
dbus-run-session -- bash "$tmp/session.sh" "" "$driver" "t" "b" >"$tmp/out3"
DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-such-bus" "$driver" "t" "b" >"$tmp/out4"
for f in "$tmp/out3" "$tmp/out4"; do
  cat "$f"
  [ "$(cat "$f")" = "returned pending=1
done" ] || { echo "FAIL: $f"; exit 1; }
done
echo PASS
