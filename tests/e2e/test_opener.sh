#!/usr/bin/env bash
# The opener hands web, mail and telephone addresses to the desktop's default
# handler and nothing else, even where a handler is registered for it.
source "$(dirname "$0")/lib.sh"
driver="$TOLVANE_BUILD_DIR/tests/e2e/opener_driver"
tmp=$TEST_HOME

# Nothing from the machine's own handler registry takes part.
export XDG_DATA_DIRS="$tmp/none" XDG_CONFIG_DIRS="$tmp/none" XDG_CURRENT_DESKTOP=none
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY BROWSER
# One recorder for every kind of address the page could produce, so an
# address that is not refused would show up in the log.
install_recorder "x-scheme-handler/steam;x-scheme-handler/ftp;"
log=$RECORDER_LOG

echo "plain text" >"$tmp/note.txt"
mkdir -p "$tmp/folder"

out=$("$driver" \
  "https://docs.example/a?b=1" \
  "mailto:destek@tolvane.example" \
  "tel:+905551112233" \
  "file://$tmp/note.txt" \
  "$tmp/folder" \
  "steam://run/1" \
  "ftp://files.example/x")
echo "$out"

expected_out="https://docs.example/a?b=1 ok
mailto:destek@tolvane.example ok
tel:+905551112233 ok
file://$tmp/note.txt Refused
$tmp/folder Refused
steam://run/1 Refused
ftp://files.example/x Refused"
if [ "$out" != "$expected_out" ]; then
  echo "FAIL: unexpected driver output"; exit 1
fi

# The handlers run as separate processes; wait for all three to report.
for _ in $(seq 1 100); do
  [ "$(wc -l <"$log")" -ge 3 ] && break
  sleep 0.05
done
sleep 0.3  # a refused address that slipped through would arrive by now
sorted=$(sort "$log")
expected_log=$(printf '%s\n' "https://docs.example/a?b=1" "mailto:destek@tolvane.example" "tel:+905551112233" | sort)
if [ "$sorted" != "$expected_log" ]; then
  echo "FAIL: launched handlers:"; cat "$log"; exit 1
fi
echo "PASS"
