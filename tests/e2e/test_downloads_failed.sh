#!/usr/bin/env bash
# Downloads that fail leave nothing behind and are not announced: a
# transfer that breaks off before the length the server announced (which
# the engine itself reports as finished) leaves no partial file and no
# engine temporary file, and shows no notification.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/downloads_lib.sh"
under_display

use_downloads_folder
start_notification_server
start_on_panel

# The server announces 1,000,000 bytes, sends 4,096 and closes.
fetch_link /cut/kesik.pdf
wait_for 15 "the broken-off transfer to reach the server" grep -q "GET /cut/kesik.pdf" "$TEST_HOME/server.log"
sleep 3
[ -z "$(ls -A "$DL" 2>/dev/null)" ] || fail "a broken-off download left: $(ls -A "$DL")"
[ "$(notifications)" = "[]" ] || fail "a broken-off download was announced: $(notifications)"
page_is 'window.__marker' 1 || fail "a failed download replaced the page"
pass "a transfer that breaks off leaves no file and no notification"

# Control: the same name, sent whole, lands under that very name (the
# partial file is gone, not kept under it) and is announced.
fetch_name kesik.pdf
wait_for 15 "kesik.pdf" has "$DL" kesik.pdf
expect_announced kesik.pdf
[ "$(ls -A "$DL")" = kesik.pdf ] || fail "stray files: $(ls -A "$DL")"
pass "a whole download of that name then lands under it and is announced"
