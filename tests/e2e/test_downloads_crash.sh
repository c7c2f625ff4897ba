#!/usr/bin/env bash
# Downloads broken off by a crash: the engine's network process killed
# mid-transfer, then the whole program killed mid-transfer (with no
# Downloads folder configured, so into the home folder). The user never
# finds an empty or partial file under the download's name, what the
# broken-off download left is gone by the next start at the latest, and the
# name stays free for the next download.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/downloads_lib.sh"
under_display

LOG=$TEST_HOME/server.log
# sent_pieces NAME COUNT: the server has sent at least COUNT pieces of NAME.
sent_pieces() { [ "$(grep -c "slow $1: sent" "$LOG")" -ge "$2" ]; }
dropped() { grep -q "slow $1: dropped by the client" "$LOG"; }
# network_process: the pid of the program's network process.
network_process() { ps -o pid=,comm= --ppid "$PROGRAM_PID" | awk '$2 ~ /^WebKitNetwork/ { print $1 }'; }
# visible FOLDER: what a user sees in FOLDER (no hidden names).
visible() { ls "$1"; }
RECORDS=$XDG_DATA_HOME/com.fenquol.tolvane.panel/partial-downloads
# begin_slow NAME: the page starts downloading NAME, which the server sends
# slowly; returns once part of it has arrived.
begin_slow() {
    fetch_link "/slow/$1"
    wait_for 15 "part of $1 to be sent" sent_pieces "$1" 10
}

use_downloads_folder
start_notification_server
start_on_panel

# The network process ends mid-transfer; the program runs on.
begin_slow rapor.pdf
NET=$(network_process)
[ -n "$NET" ] || fail "no network process under the program"
kill -KILL "$NET"
# Control: the kill really stopped the transfer.
wait_for 10 "the transfer of rapor.pdf to stop" dropped rapor.pdf
sleep 2
kill -0 "$PROGRAM_PID" || fail "the program ended with its network process"
[ -z "$(visible "$DL")" ] || fail "the broken-off download left: $(visible "$DL")"
# Control: it did leave something (hidden), for the next start to remove.
[ -n "$(ls -A "$DL")" ] || fail "nothing left to remove; nothing to show"
pass "a download whose network process dies leaves no file under its name"

# The next start, at the latest, removes what is left, and the name is free.
stop_program
start_program
wait_for 20 "the panel" page_is 'location.href' "\"$PANEL\""
[ -z "$(ls -A "$DL")" ] || fail "left after the next start: $(ls -A "$DL")"
[ -z "$(ls -A "$RECORDS")" ] || fail "records left after the next start: $(ls -A "$RECORDS")"
fetch_name rapor.pdf
wait_for 15 "rapor.pdf" has "$DL" rapor.pdf
[ "$(ls -A "$DL")" = rapor.pdf ] || fail "stray files: $(ls -A "$DL")"
expect_announced rapor.pdf
pass "the next start leaves nothing of it, and the same name lands whole under itself"

# No Downloads folder: the whole program killed mid-transfer, its network
# process with it.
stop_program
rm "$XDG_CONFIG_HOME/user-dirs.dirs"
start_program
wait_for 20 "the panel" page_is 'location.href' "\"$PANEL\""
printf 'kullanıcının dosyası\n' >"$HOME/not.txt"
begin_slow tablo.pdf
# A second start while the download runs hands over and ends; the running
# download keeps its files and its transfer.
left=$(ls -A "$HOME")
timeout 20 "$TOLVANE_BIN" >"$TEST_HOME/second.out" 2>&1 || fail "second start: $(cat "$TEST_HOME/second.out")"
[ "$(ls -A "$HOME")" = "$left" ] || fail "a second start changed the home folder: $(ls -A "$HOME")"
! dropped tablo.pdf || fail "a second start broke off the running download"
NET=$(network_process)
[ -n "$NET" ] || fail "no network process under the program"
kill -KILL "$PROGRAM_PID" "$NET"
wait "$PROGRAM_PID" 2>/dev/null || true
wait_for 10 "the transfer of tablo.pdf to stop" dropped tablo.pdf
[ ! -e "$HOME/tablo.pdf" ] || fail "an empty or partial tablo.pdf is under the download's name"
[ "$(ls -A "$HOME" | wc -l)" -gt 2 ] || fail "nothing left to remove; nothing to show"
pass "a download of a killed program leaves no file under its name"

start_program
wait_for 20 "the panel" page_is 'location.href' "\"$PANEL\""
[ "$(ls -A "$HOME")" = "$(printf "not.txt\nİndirilenler")" ] || fail "left after the next start: $(ls -A "$HOME")"
[ "$(cat "$HOME/not.txt")" = "kullanıcının dosyası" ] || fail "the user's file was changed"
[ -z "$(ls -A "$RECORDS")" ] || fail "records left after the next start: $(ls -A "$RECORDS")"
pass "the next start removes what the killed program's download left, and only that"
