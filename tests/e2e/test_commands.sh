#!/usr/bin/env bash
# The page's two commands in the real program: notify shows one desktop
# notification on a real D-Bus notification server, set_badge puts the dot
# on the window icon and takes it away. The development origin is
# test_dev_origin.sh.
source "$(dirname "$0")/lib.sh"
under_display
start_wm

"$PY" -m dbusmock --template notification_daemon -p '{"capabilities": "body body-markup"}' \
    >"$TEST_HOME/notify.log" 2>&1 &
BG_PIDS+=($!)
wait_for 10 "the notification server" bash -c \
    "gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications | grep -q true"
notify_calls() {
    gdbus call --session -d org.freedesktop.Notifications -o /org/freedesktop/Notifications \
        -m org.freedesktop.DBus.Mock.GetCalls
}
icon_sum() { xprop -id "$(main_window)" _NET_WM_ICON | md5sum; }

# The start page (offline, so it stays) is a local caller.
port=$(free_port)
export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$port/panel"
start_program
wait_for 20 "the start page" page_is "document.getElementById('offline').hidden" false
invoke() { ctl "call try { return await __TOLVANE__.core.invoke($1) } catch (e) { return 'rejected: ' + e }"; }

[ "$(invoke "'notify', {title: '<b>Randevu</b> & hatırlatma', body: 'Yarın 10:00'}")" = null ] || fail "notify"
wait_for 10 "the Notify call" bash -c "gdbus call --session -d org.freedesktop.Notifications -o /org/freedesktop/Notifications -m org.freedesktop.DBus.Mock.GetCalls | grep -q Notify"
calls=$(notify_calls)
grep -q "'Tolvane'" <<<"$calls" || fail "app name: $calls"
grep -q "'<b>Randevu</b> & hatırlatma'" <<<"$calls" || fail "title: $calls"
grep -q "'suppress-sound': <true>" <<<"$calls" || fail "silent hint: $calls"
pass "notify from the start page shows one silent notification"

plain=$(icon_sum)
[ "$(invoke "'set_badge', {count: 3}")" = null ] || fail "set_badge 3"
wait_for 5 "the badge" bash -c "[ \"\$(xprop -id \$(xdotool search --onlyvisible --name '^Tolvane\$' | head -n1) _NET_WM_ICON | md5sum)\" != \"$plain\" ]"
with_dot=$(icon_sum)
[ "$(invoke "'set_badge', {count: 1}")" = null ] || fail "set_badge 1"
sleep 0.3
[ "$(icon_sum)" = "$with_dot" ] || fail "every positive count shows the same dot"
[ "$(invoke "'set_badge', {count: 0}")" = null ] || fail "set_badge 0"
wait_for 5 "the plain icon" bash -c "[ \"\$(xprop -id \$(xdotool search --onlyvisible --name '^Tolvane\$' | head -n1) _NET_WM_ICON | md5sum)\" = \"$plain\" ]"
[ "$(invoke "'set_badge', {count: true}")" = '"rejected: invalid args `count` for command `set_badge`: invalid type: boolean `true`, expected i64"' ] ||
    fail "set_badge true: $(invoke "'set_badge', {count: true}")"
pass "set_badge puts the dot on the window icon and clears it"

# A posted text the reader refuses reaches the posting page's console, also
# with a wrong key; it never became a call, so it writes no wrong-key line.
# Control: a readable call with a wrong key writes that line.
wrong_key_lines_are() { [ "$(grep -c "^__TOLVANE_INVOKE_KEY__ expected" "$TEST_HOME/stderr")" -eq "$1" ]; }
ctl "call window.__errors = []; const e = console.error; console.error = (...a) => { window.__errors.push(a.map(String)); return e.apply(console, a); }" >/dev/null
post() { ctl "call window.ipc.postMessage('{\"cmd\":\"notify\",\"callback\":1,\"error\":2,$1\"__TOLVANE_INVOKE_KEY__\":\"wrongkeywrongkey0000\"}')" >/dev/null; }
post '\"payload\":{},'
wait_for 5 "the wrong-key line" wrong_key_lines_are 1
post ''
wait_for 5 "the console line" page_is 'window.__errors' '[["missing field `payload`"]]'
wrong_key_lines_are 1 || fail "a refused posted text wrote a wrong-key line: $(cat "$TEST_HOME/stderr")"
pass "a posted text the reader refuses gets its console line whatever its key"
stop_program
