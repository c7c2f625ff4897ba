#!/usr/bin/env bash
# Downloads in the real program: each lands in the Downloads folder (made
# when missing) under its own name, never over an existing file, and each
# completed one is announced on the session's notification server.
source "$(dirname "$0")/lib.sh"
under_display

# The Downloads folder as the desktop configures it; it does not exist yet.
DL=$HOME/İndirilenler
echo 'XDG_DOWNLOAD_DIR="$HOME/İndirilenler"' >"$XDG_CONFIG_HOME/user-dirs.dirs"

"$PY" -m dbusmock --template notification_daemon >/dev/null 2>&1 &
BG_PIDS+=($!)
has_notifier() {
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications | grep -q true
}
wait_for 10 "the notification server" has_notifier

# The [title, body] of every notification the server received, as JSON.
notifications() {
    "$PY" - <<'PY'
import json, dbus
mock = dbus.SessionBus().get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
calls = mock.GetCalls(dbus_interface="org.freedesktop.DBus.Mock")
print(json.dumps([[str(c[2][3]), str(c[2][4])] for c in calls if c[1] == "Notify"], ensure_ascii=False))
PY
}
notified_count() { [ "$("$PY" -c 'import json,sys; print(len(json.loads(sys.argv[1])))' "$(notifications)")" -ge "$1" ]; }

start_on_panel
[ ! -e "$DL" ] || fail "the Downloads folder must not exist yet"

# has FILE CONTENT: the download is complete on disk.
has() { [ -f "$DL/$1" ] && [ "$(cat "$DL/$1")" = "$2" ]; }
# fetch_link PATH [download]: the page follows a link to PATH.
fetch_link() {
    ctl "call const a = document.createElement('a'); a.href = '$1'; ${2:+a.download = '';} document.body.append(a); a.click(); a.remove()" >/dev/null
}

# An attachment, into the folder that did not exist.
fetch_link /download/rapor.pdf
wait_for 15 "rapor.pdf" has rapor.pdf "file rapor.pdf"
wait_for 10 "its notification" notified_count 1
pass "an attachment lands in a new Downloads folder under its name"

# The same name again, and once more through a download link: the earlier
# files stay, the new ones take free names.
fetch_link /download/rapor.pdf
wait_for 15 "rapor (1).pdf" has "rapor (1).pdf" "file rapor.pdf"
fetch_link /download/rapor.pdf download
wait_for 15 "rapor (2).pdf" has "rapor (2).pdf" "file rapor.pdf"
has rapor.pdf "file rapor.pdf" || fail "the first file was changed"
pass "a name already taken keeps both files"

# A name outside ASCII, and a top-level response the view cannot show.
fetch_link "/download/$("$PY" -c 'import urllib.parse; print(urllib.parse.quote("Ağustos özeti.txt"))')"
wait_for 15 "Ağustos özeti.txt" has "Ağustos özeti.txt" "file Ağustos özeti.txt"
fetch_link /raw/veri.bin
wait_for 15 "veri.bin" test -s "$DL/veri.bin"
cmp -s "$DL/veri.bin" <(printf '\000\001raw /raw/veri.bin') || fail "veri.bin content"
page_is 'window.__marker' 1 || fail "a download replaced the page"
page_is 'location.href' "\"$PANEL\"" || fail "a download moved the page"
pass "a non-ASCII name and an undisplayable response are saved; the page stays"

# One notification per completed download, with the file's name as saved
# (compared as a set: each is sent on its own, so two close together may
# arrive in either order).
wait_for 10 "five notifications" notified_count 5
sleep 0.5
expected=$("$PY" -c '
import json
names = ["rapor.pdf", "rapor (1).pdf", "rapor (2).pdf", "Ağustos özeti.txt", "veri.bin"]
print(json.dumps(sorted([["İndirme tamamlandı", n + " İndirilenler klasörüne kaydedildi."] for n in names]), ensure_ascii=False))')
got=$("$PY" -c 'import json,sys; print(json.dumps(sorted(json.loads(sys.argv[1])), ensure_ascii=False))' "$(notifications)")
[ "$got" = "$expected" ] || fail "notifications: $got"
[ "$(ls "$DL" | wc -l)" -eq 5 ] || fail "stray files: $(ls -A "$DL")"
pass "each completed download is announced"
