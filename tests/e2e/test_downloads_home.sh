#!/usr/bin/env bash
# Downloads with no Downloads folder configured (a fresh or minimal account):
# they go to the home folder the web view proposes, under the same rule as
# the Downloads folder: a user's file is never written over or removed, a
# name already taken gets a free one, and each completed download is
# announced.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/downloads_lib.sh"
under_display

# Control: under these folders the system really has no Downloads folder
# (no user-dirs.dirs), so the program takes the path without one.
[ ! -e "$XDG_CONFIG_HOME/user-dirs.dirs" ] || fail "a user-dirs.dirs exists"
[ "$("$PY" -c 'from gi.repository import GLib; print(GLib.get_user_special_dir(GLib.UserDirectory.DIRECTORY_DOWNLOAD))')" = None ] ||
    fail "a Downloads folder is configured; nothing to show"

# The user's own file, with bytes no download here would have.
printf 'kullanıcının raporu\000\377\n' >"$HOME/rapor.pdf"
cp "$HOME/rapor.pdf" "$TEST_HOME/rapor.orig"

start_notification_server
start_on_panel

# Control: a download with a name not taken lands in the home folder, the
# folder of the user's file, under its own name.
fetch_name liste.csv
wait_for 15 "liste.csv in the home folder" has "$HOME" liste.csv
pass "without a Downloads folder a download lands in the home folder"

# The name of the user's file: the download takes a free name beside it and
# the file stays as it was, byte for byte.
fetch_name rapor.pdf
wait_for 15 "rapor (1).pdf" has "$HOME" "rapor (1).pdf" rapor.pdf
sleep 1
cmp "$HOME/rapor.pdf" "$TEST_HOME/rapor.orig" || fail "the user's rapor.pdf was changed or removed"
pass "a download never replaces or removes the user's file of the same name"

# The same name twice: both downloads are kept.
fetch_name yeni.txt
wait_for 15 "yeni.txt" has "$HOME" yeni.txt
fetch_name yeni.txt download
wait_for 15 "yeni (1).txt" has "$HOME" "yeni (1).txt" yeni.txt
sleep 1
has "$HOME" yeni.txt || fail "the first yeni.txt was changed or removed"
pass "the same name downloaded twice keeps both files"

expect_announced liste.csv "rapor (1).pdf" yeni.txt "yeni (1).txt"
cmp "$HOME/rapor.pdf" "$TEST_HOME/rapor.orig" || fail "the user's rapor.pdf was changed or removed"
[ "$(ls "$HOME" | wc -l)" -eq 5 ] || fail "stray files: $(ls -A "$HOME")"
pass "each completed download is announced"
