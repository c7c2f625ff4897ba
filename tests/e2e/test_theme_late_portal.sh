#!/usr/bin/env bash
# The desktop portal can be started on demand but is not running when the
# program starts (as right after log-in, when the program autostarts and the
# web processes' sandbox starts the portal a moment later): the program
# starts without waiting for it, and once the portal appears its theme
# (dark) applies.
source "$(dirname "$0")/lib.sh"
under_display

# A session bus of the test's own whose only portal is the stand-in; it is
# started on demand, but only once the test lets it (portal-go).
services="$TEST_HOME/services"
mkdir -p "$services"
cat >"$TEST_HOME/portal.sh" <<SCRIPT
#!/bin/sh
exec >>"$TEST_HOME/portal.log" 2>&1
while [ ! -e "$TEST_HOME/portal-go" ]; do
    [ -d "$TEST_HOME" ] || exit 1
    sleep 0.1
done
export DBUS_SESSION_BUS_ADDRESS="\$DBUS_STARTER_ADDRESS"
exec "$PY" -m dbusmock --session --template "$E2E_DIR/portal_settings.py"
SCRIPT
chmod +x "$TEST_HOME/portal.sh"
printf '[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=%s\n' "$TEST_HOME/portal.sh" \
    >"$services/org.freedesktop.portal.Desktop.service"
cat >"$TEST_HOME/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$TEST_HOME</listen>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$TEST_HOME/bus.conf" --nofork --print-address=1 >"$TEST_HOME/bus.address" &
BG_PIDS+=($!)
wait_for 10 "the test's session bus" test -s "$TEST_HOME/bus.address"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$TEST_HOME/bus.address")
export DBUS_SESSION_BUS_ADDRESS
portal_running() {
    gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner org.freedesktop.portal.Desktop | grep -q true
}
dark() { page_is 'matchMedia("(prefers-color-scheme: dark)").matches' true; }

port=$(free_port)
export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$port/panel"
# Once window "main" answers, start-up has settled the theme (it does so
# before the window's first frame), so it is past the point where it could
# have read the portal at start.
start_program
! portal_running || fail "the portal must not run yet"
pass "starts without waiting for the portal"

# The web processes' sandbox may already have asked for the portal; the
# test asks too, in case no sandbox is in use.
touch "$TEST_HOME/portal-go"
gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.StartServiceByName org.freedesktop.portal.Desktop 0 >/dev/null
wait_for 10 "the portal" portal_running
wait_for 20 "the start page" page_is "document.getElementById('offline').hidden" false
wait_for 10 "the portal's dark theme" dark
pass "the portal's theme applies when it appears"
