#!/usr/bin/env bash
# Downloads into a Downloads folder that is full, then read-only: nothing is
# left half-written, the user's files stay as they were, nothing is
# announced, and the page stays. The folder is a small file system of its
# own, mounted in a private mount namespace; where none can be made the test
# is skipped (exit 77).
if [ -z "${TOLVANE_E2E_MOUNTS:-}" ]; then
    export TOLVANE_E2E_MOUNTS=1
    for ns in "-m" "-rm"; do
        if unshare $ns --propagation private sh -c 'd=$(mktemp -d) && mount -t tmpfs tmpfs "$d" && umount "$d" && rmdir "$d"' 2>/dev/null; then
            exec unshare $ns --propagation private bash "$0" "$@"
        fi
    done
    echo "skipped: no private mount namespace with tmpfs here"
    exit 77
fi
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/downloads_lib.sh"
under_display

DL=$HOME/İndirilenler
mkdir -p "$DL"
mount -t tmpfs -o size=256k tmpfs "$DL"
trap 'umount -l "$DL" 2>/dev/null || true; cleanup' EXIT
echo 'XDG_DOWNLOAD_DIR="$HOME/İndirilenler"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
printf 'kullanıcının raporu\000\377\n' >"$DL/rapor.pdf"
cp "$DL/rapor.pdf" "$TEST_HOME/rapor.orig"

start_notification_server
start_on_panel

# Control: with room, a download lands in this folder and is announced.
fetch_name ilk.txt
wait_for 15 "ilk.txt" has "$DL" ilk.txt
wait_for 10 "its notification" notified_count 1
pass "with room, a download lands and is announced"

# Full: the engine fails to write, and what it had begun goes.
dd if=/dev/zero of="$DL/dolu" bs=4k 2>/dev/null || true
if printf x 2>/dev/null >"$DL/probe"; then fail "the folder is not full; nothing to show"; fi
rm -f "$DL/probe"
fetch_name rapor.pdf
wait_for 15 "the download to reach the server" grep -q "GET /download/rapor.pdf" "$TEST_HOME/server.log"
sleep 3
cmp "$DL/rapor.pdf" "$TEST_HOME/rapor.orig" || fail "the user's rapor.pdf was changed or removed"
left=$(ls -A "$DL" | grep -vxF -e rapor.pdf -e ilk.txt -e dolu || true)
[ -z "$left" ] || fail "a failed download left: $left"
page_is 'window.__marker' 1 || fail "a failed download replaced the page"
pass "a download into a full folder leaves nothing and keeps the user's file"

# Read-only: the engine cannot begin the file, so the download fails.
rm -f "$DL/dolu"
mount -o remount,ro "$DL"
fetch_name salt.pdf
wait_for 15 "the download to reach the server" grep -q "GET /download/salt.pdf" "$TEST_HOME/server.log"
sleep 3
left=$(ls -A "$DL" | grep -vxF -e rapor.pdf -e ilk.txt || true)
[ -z "$left" ] || fail "a failed download left: $left"
page_is 'window.__marker' 1 || fail "a failed download replaced the page"
pass "a download into a read-only folder leaves nothing"

# Writable again: the next download lands; only the control and this one
# were announced.
mount -o remount,rw "$DL"
fetch_name son.txt
wait_for 15 "son.txt" has "$DL" son.txt
expect_announced ilk.txt son.txt
cmp "$DL/rapor.pdf" "$TEST_HOME/rapor.orig" || fail "the user's rapor.pdf was changed or removed"
pass "failed downloads are not announced, and the next one lands"
