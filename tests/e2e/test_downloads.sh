#!/usr/bin/env bash
# Downloads in the real program: each lands in the Downloads folder (made
# when missing) under its own name, never over an existing file, shortened
# when the name is too long for the folder, and each completed one is
# announced on the session's notification server.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/downloads_lib.sh"
under_display

# The Downloads folder as the desktop configures it; it does not exist yet.
use_downloads_folder

start_notification_server
start_on_panel
[ ! -e "$DL" ] || fail "the Downloads folder must not exist yet"

# An attachment, into the folder that did not exist.
fetch_name rapor.pdf
wait_for 15 "rapor.pdf" has "$DL" rapor.pdf
wait_for 10 "its notification" notified_count 1
pass "an attachment lands in a new Downloads folder under its name"

# The same name again, and once more through a download link: the earlier
# files stay, the new ones take free names.
fetch_name rapor.pdf
wait_for 15 "rapor (1).pdf" has "$DL" "rapor (1).pdf" rapor.pdf
fetch_name rapor.pdf download
wait_for 15 "rapor (2).pdf" has "$DL" "rapor (2).pdf" rapor.pdf
has "$DL" rapor.pdf || fail "the first file was changed"
pass "a name already taken keeps both files"

# A name outside ASCII, and a top-level response the view cannot show.
fetch_name "Ağustos özeti.txt"
wait_for 15 "Ağustos özeti.txt" has "$DL" "Ağustos özeti.txt"
fetch_link /raw/veri.bin
wait_for 15 "veri.bin" test -s "$DL/veri.bin"
cmp -s "$DL/veri.bin" <(printf '\000\001raw /raw/veri.bin') || fail "veri.bin content"
# A page-made file (blob:) has no length from a server; it is whole.
ctl "call const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['satır\\n'.repeat(2000)])); a.download = 'tablo.csv'; document.body.append(a); a.click(); a.remove()" >/dev/null
wait_for 15 "tablo.csv" test -s "$DL/tablo.csv"
cmp -s "$DL/tablo.csv" <("$PY" -c 'import sys; sys.stdout.write("satır\n" * 2000)') || fail "tablo.csv content"
page_is 'window.__marker' 1 || fail "a download replaced the page"
page_is 'location.href' "\"$PANEL\"" || fail "a download moved the page"
pass "a non-ASCII name, an undisplayable response and a page-made file are saved; the page stays"

# A 150-character Turkish name is 276 bytes: beyond the folder's 255-byte
# limit. It lands shortened (whole characters, its extension kept), and so
# does its copy, whose " (1)" makes the name longer still.
LONG=$("$PY" -c 'print("öğüşçı-" * 20 + "öğüşçı.pdf")')
[ "$(printf %s "$LONG" | wc -c)" -eq 276 ] || fail "the long name is not 276 bytes"
# Control: the file system really refuses this name, so a file can only
# land under a shorter one.
if : 2>/dev/null >"$DL/$LONG"; then fail "the folder takes a 276-byte name; nothing to show"; fi
SHORT=$(fitted "$LONG" 0)
SHORT1=$(fitted "$LONG" 1)
fetch_name "$LONG"
wait_for 15 "the shortened long name" has "$DL" "$SHORT" "$LONG"
fetch_name "$LONG" download
wait_for 15 "the shortened copy" has "$DL" "$SHORT1" "$LONG"
pass "a name too long for the folder lands shortened, and so does its copy"

# One notification per completed download, with the file's name as saved.
expect_announced rapor.pdf "rapor (1).pdf" "rapor (2).pdf" "Ağustos özeti.txt" veri.bin tablo.csv "$SHORT" "$SHORT1"
[ "$(ls -A "$DL" | wc -l)" -eq 8 ] || fail "stray files: $(ls -A "$DL")"
pass "each completed download is announced"
