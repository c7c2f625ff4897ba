#!/usr/bin/env bash
# The records of downloads under way, in the real program. The next start's
# clean-up removes only what a killed download left: a hidden file that has
# a second name (a person's hard link) stays, and so does one that a record
# reaches through "..". Where the records folder has no locks, downloads
# still land and leave no record behind.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/downloads_lib.sh"
under_display
: "${NO_FLOCK:?built by tests/e2e}"

ID=com.fenquol.tolvane.panel
RECORDS=$XDG_DATA_HOME/$ID/partial-downloads
hidden() { echo ".$ID.partial-$1"; }
# record TOKEN PATH: a record of a download that named PATH, left by a
# killed run.
record() { printf '%s' "$2" >"$RECORDS/$1"; }
records_left() { ls -A "$RECORDS"; }

use_downloads_folder
mkdir -p -m 0700 "$XDG_DATA_HOME/$ID" "$RECORDS"
mkdir -p "$DL" "$HOME/diger"
# Control: what a killed download leaves, which the clean-up must remove.
T0=aaaaaaaaaaaaaaaa
printf part >"$DL/$(hidden $T0)"
printf part >"$DL/$(hidden $T0).wkdownload"
record $T0 "$DL/$(hidden $T0)"
# A hidden file with a second name of a person's, and the engine's file
# beside it likewise.
T1=bbbbbbbbbbbbbbbb
printf 'kullanıcının' >"$DL/$(hidden $T1)"
ln "$DL/$(hidden $T1)" "$HOME/bağlantı"
printf 'kullanıcının' >"$DL/$(hidden $T1).wkdownload"
ln "$DL/$(hidden $T1).wkdownload" "$HOME/bağlantı2"
record $T1 "$DL/$(hidden $T1)"
# A record whose path leaves the Downloads folder through "..".
T2=cccccccccccccccc
printf 'kullanıcının' >"$HOME/diger/$(hidden $T2)"
printf 'kullanıcının' >"$HOME/diger/$(hidden $T2).wkdownload"
record $T2 "$DL/../diger/$(hidden $T2)"

start_notification_server
start_on_panel
[ ! -e "$DL/$(hidden $T0)" ] && [ ! -e "$DL/$(hidden $T0).wkdownload" ] ||
    fail "the clean-up did not run: $(ls -A "$DL")"
for f in "$DL/$(hidden $T1)" "$DL/$(hidden $T1).wkdownload" "$HOME/diger/$(hidden $T2)" \
    "$HOME/diger/$(hidden $T2).wkdownload"; do
    [ "$(cat "$f" 2>/dev/null)" = kullanıcının ] || fail "the clean-up removed or changed $f"
done
[ -z "$(records_left)" ] || fail "records left: $(records_left)"
pass "the clean-up keeps a hidden file with a second name and one a record reaches through '..'"

# Control: with locks, a download under way has its record.
fetch_link /slow/uzun.pdf
one_record() { [ "$(records_left | wc -l)" -eq 1 ]; }
wait_for 15 "the record of uzun.pdf" one_record
stop_program

# The records folder without locks (as on a file system that has none):
# the download lands all the same, without a record, and none is left.
rm -f "$RECORDS"/*
rm -f "$TOLVANE_TEST_CONTROL"
LD_PRELOAD="${TOLVANE_ASAN_RUNTIME:+$TOLVANE_ASAN_RUNTIME:}$NO_FLOCK" NO_FLOCK_PREFIX="$RECORDS/" \
    "$TOLVANE_BIN" >"$TEST_HOME/stdout" 2>"$TEST_HOME/stderr" &
PROGRAM_PID=$!
BG_PIDS+=($PROGRAM_PID)
wait_for_program
wait_for 20 "the panel" page_is 'location.href' "\"$PANEL\""
fetch_name rapor.pdf
wait_for 15 "rapor.pdf" has "$DL" rapor.pdf
[ -z "$(records_left)" ] || fail "records left without locks: $(records_left)"
expect_announced rapor.pdf
pass "without locks in the records folder a download lands and leaves no record"
