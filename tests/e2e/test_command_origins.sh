#!/usr/bin/env bash
# Who may call the page's commands, judged in the real program by the
# calling document's origin on both transports: the development origin
# (allowed) calls from its top document and from a same-origin iframe, and
# the same pages sandboxed, by header or by the iframe's attribute, call as
# nobody. Every call settles in the document that made it, header pairs and
# a command given as an object included. "connect-src 'none'" keeps a page
# from reaching the command endpoint, so it switches to the message channel.
source "$(dirname "$0")/lib.sh"

# The development origin's port is fixed; when another run holds it, this
# test cannot run here.
if ! "$PY" -c 'import socket; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", 3000))' 2>/dev/null; then
    echo "skipped: port 3000 is taken on this machine"
    exit 77
fi
under_display
start_wm

"$PY" -m dbusmock --template notification_daemon >"$TEST_HOME/notify.log" 2>&1 &
BG_PIDS+=($!)
wait_for 10 "the notification server" bash -c \
    "gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications | grep -q true"
"$PY" "$E2E_DIR/panel_server.py" 200 3000 >/dev/null 2>>"$TEST_HOME/server.log" &
server=$!
BG_PIDS+=($server)
wait_for 10 "the development server" bash -c "exec 3<>/dev/tcp/127.0.0.1/3000"
# Another run may have taken the port in the meantime; its server is not
# this one.
sleep 0.5
if ! kill -0 "$server" 2>/dev/null; then
    echo "skipped: port 3000 was taken by another run"
    exit 77
fi
export TOLVANE_TEST_PANEL_URL="http://localhost:3000/panel"
start_program
wait_for 20 "the development origin" page_is 'location.origin' '"http://localhost:3000"'

notifications() {
    gdbus call --session -d org.freedesktop.Notifications -o /org/freedesktop/Notifications \
        -m org.freedesktop.DBus.Mock.GetCalls | grep -o "<'probe'>, <'[^']*'>" || true
}
q() { "$PY" -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }
open_page() {
    local url="http://localhost:3000$1" _
    # What this test judges is the origin of each page, not the engine's
    # navigation: under heavy load an assignment made while the previous
    # page is still settling has been seen to be dropped, so it is made
    # again (and said) before the wait gives up.
    for _ in 1 2; do
        ctl "call location.href = '$url'; return 1" >/dev/null
        local end=$((SECONDS + 10))
        while ((SECONDS < end)); do
            page_is 'location.href' "\"$url\"" 2>/dev/null && return 0
            sleep 0.2
        done
        echo "note: still at $(page location.href) after asking for $url; asking again"
    done
    fail "never reached $url"
}

allowed='{"notify":{"ok":null},"pairs":{"ok":null},"objectCommand":{"err":"Command [object Object] not allowed by ACL"}}'
refused_endpoint='{"notify":{"err":"Origin header is not a valid URL"},"pairs":{"err":"Origin header is not a valid URL"},"objectCommand":{"err":"Origin header is not a valid URL"}}'
refused_channel='{"notify":{"err":"Command notify not allowed by ACL"},"pairs":{"err":"Command set_badge not allowed by ACL"},"objectCommand":{"err":"Command [object Object] not allowed by ACL"}}'
no_fetch=$(q "connect-src 'none'")
sandbox=$(q "sandbox allow-scripts")
sandbox_no_fetch=$(q "sandbox allow-scripts; connect-src 'none'")

# page | where the results are | what they must be | a notification shown?
cases=(
    "/calls|__results|$allowed|yes"
    "/calls?csp=$no_fetch|__results|$allowed|yes"
    "/calls?csp=$sandbox|__results|$refused_endpoint|no"
    "/calls?csp=$sandbox_no_fetch|__results|$refused_channel|no"
    "/parent|__frame|$allowed|yes"
    "/parent?framecsp=$no_fetch|__frame|$allowed|yes"
    "/parent?framecsp=$sandbox_no_fetch|__frame|$refused_channel|no"
    "/parent?sandbox=allow-scripts|__frame|$refused_endpoint|no"
    "/parent?sandbox=allow-scripts&framecsp=$no_fetch|__frame|$refused_channel|no"
)
for row in "${cases[@]}"; do
    IFS='|' read -r path global want shown <<<"$row"
    before=$(notifications | wc -l)
    open_page "$path"
    got=$(ctl "call return await Promise.race([window.$global, new Promise((r) => setTimeout(() => r('no results'), 20000))])")
    "$PY" -c 'import json, sys; sys.exit(json.loads(sys.argv[1]) != json.loads(sys.argv[2]))' "$got" "$want" ||
        fail "$path: got $got, want $want"
    sleep 0.5
    after=$(notifications | wc -l)
    if [ "$shown" = yes ]; then
        [ "$after" -eq $((before + 1)) ] || fail "$path: notify must have shown one notification"
    else
        [ "$after" -eq "$before" ] || fail "$path: a document without an origin showed a notification"
    fi
    pass "$path"
done
