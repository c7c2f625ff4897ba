# Shared by the download tests: the session's notification server, what it
# received, and links the page follows.

start_notification_server() {
    "$PY" -m dbusmock --template notification_daemon >/dev/null 2>&1 &
    BG_PIDS+=($!)
    wait_for 10 "the notification server" has_notifier
}
has_notifier() {
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications | grep -q true
}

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

# expect_announced NAME...: the notifications received are exactly one per
# NAME, each as a completed download announces it (compared as a set: each
# is sent on its own, so two close together may arrive in either order).
expect_announced() {
    wait_for 10 "$# notifications" notified_count "$#"
    sleep 0.5
    local expected got
    expected=$("$PY" -c '
import json, sys
print(json.dumps(sorted([["İndirme tamamlandı", n + " İndirilenler klasörüne kaydedildi."] for n in sys.argv[1:]]), ensure_ascii=False))' "$@")
    got=$("$PY" -c 'import json,sys; print(json.dumps(sorted(json.loads(sys.argv[1])), ensure_ascii=False))' "$(notifications)")
    [ "$got" = "$expected" ] || fail "notifications: $got"
}

# fetch_link PATH [download]: the page follows a link to PATH.
fetch_link() {
    ctl "call const a = document.createElement('a'); a.href = '$1'; ${2:+a.download = '';} document.body.append(a); a.click(); a.remove()" >/dev/null
}
# fetch_name NAME [download]: the page follows a link to the attachment NAME.
fetch_name() {
    fetch_link "/download/$("$PY" -c 'import urllib.parse,sys; print(urllib.parse.quote(sys.argv[1]))' "$1")" "${2:-}"
}

# has FOLDER NAME: NAME in FOLDER is the complete attachment NAME (the
# server sends "file " and the name it was asked for, so pass that as
# SENT when the saved name differs).
has() { [ -f "$1/$2" ] && [ "$(cat "$1/$2")" = "file ${3:-$2}" ]; }

# fitted NAME COPY: NAME as the program shortens it to the folder's limit of
# 255 bytes, keeping ".ext" and " (COPY)".
fitted() {
    "$PY" - "$1" "$2" <<'PY'
import sys
name, copy = sys.argv[1], int(sys.argv[2])
stem, ext = name.rsplit(".", 1)
mark = f" ({copy})" if copy else ""
room = 255 - len(mark.encode()) - len(ext.encode()) - 1
cut = stem.encode()[:room].decode("utf-8", "ignore")
print(cut + mark + "." + ext)
PY
}

# use_downloads_folder: the desktop's Downloads folder is $HOME/İndirilenler
# (set in DL); the folder itself is not made.
use_downloads_folder() {
    DL=$HOME/İndirilenler
    echo 'XDG_DOWNLOAD_DIR="$HOME/İndirilenler"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
}
