#!/usr/bin/env bash
# What lies at the window-state file's path, in the real program without a
# window manager (so the saved geometry is applied exactly): a FIFO, a
# symlink to an endless device or a huge sparse file must not hold or eat the
# start-up. Each is treated like a corrupt file: the window opens centred at
# its built-in size and the end of the session writes a real file in its
# place. A valid file is the control: its geometry shows, so the probe can
# tell a file read from a file refused. Last, a saved position that only
# seems on screen, and the temporary files of killed saves.
source "$(dirname "$0")/lib.sh"
under_display

FOLDER=$XDG_CONFIG_HOME/com.fenquol.tolvane.panel
FILE=$FOLDER/.window-state.json
export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$(free_port)/panel"

# The program must not swallow the machine's memory while a case runs: a
# reader without a limit is stopped at 1 GiB and the case fails.
watch_memory() {
    local pid=$1 rss
    while kill -0 "$pid" 2>/dev/null; do
        rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
        if [ "${rss:-0}" -gt 1048576 ]; then
            echo "over 1 GiB" >"$TEST_HOME/memory"
            kill -KILL "$pid"
            return
        fi
        sleep 0.1
    done
}

# geometry: "X Y WIDTH HEIGHT" of window main.
geometry() {
    local wid
    wid=$(main_window)
    [ -n "$wid" ] || return 1
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    echo "$X $Y $WIDTH $HEIGHT"
}

# run_case NAME EXPECTED_GEOMETRY: starts the program on what is at $FILE,
# checks the window, ends the session and checks the file written then.
run_case() {
    local name=$1 want=$2 got code
    rm -f "$TEST_HOME/memory"
    rm -f "$TOLVANE_TEST_CONTROL"
    "$TOLVANE_BIN" >"$TEST_HOME/stdout" 2>"$TEST_HOME/stderr" &
    PROGRAM_PID=$!
    BG_PIDS+=($PROGRAM_PID)
    watch_memory "$PROGRAM_PID" &
    BG_PIDS+=($!)
    local end=$((SECONDS + 40))
    until got=$(geometry 2>/dev/null) && [ "$got" = "$want" ]; do
        [ -e "$TEST_HOME/memory" ] && fail "$name: the program read without limit"
        kill -0 "$PROGRAM_PID" 2>/dev/null || fail "$name: the program ended: $(cat "$TEST_HOME/stderr")"
        ((SECONDS < end)) || fail "$name: window main at '${got:-none}', expected '$want'"
        sleep 0.2
    done
    kill -TERM "$PROGRAM_PID"
    set +e
    wait "$PROGRAM_PID"
    code=$?
    set -e
    [ "$code" -eq 0 ] || fail "$name: exit code $code"
    [ -f "$FILE" ] && [ ! -L "$FILE" ] || fail "$name: no regular file written at exit"
    "$PY" -c 'import json,sys; e=json.load(open(sys.argv[1]))["main"]; assert (e["width"], e["height"]) == tuple(map(int, sys.argv[2:4])), e' \
        "$FILE" "$(echo "$want" | cut -d' ' -f3)" "$(echo "$want" | cut -d' ' -f4)" ||
        fail "$name: file written at exit: $(cat "$FILE")"
    pass "$name"
}

# Built-in size, centred on the 1920x1080 screen without a frame.
CENTRED="280 110 1360 860"
mkdir -p "$FOLDER"
valid='{"main": [1000, 700, 50, 60, 0, 0, false, true, true, false]}'

printf '%s' "$valid" >"$FILE"
run_case "control: a valid file is applied" "50 60 1000 700"

printf '%s' "${valid%\}}" >"$FILE"
run_case "a corrupt file counts as none" "$CENTRED"

rm -f "$FILE"
mkfifo "$FILE"
run_case "a FIFO neither blocks nor is read" "$CENTRED"

rm -f "$FILE"
ln -s /dev/zero "$FILE"
run_case "a symlink to /dev/zero is not read" "$CENTRED"

rm -f "$FILE"
printf '%s' "$valid" >"$FILE"
truncate -s 4G "$FILE"
run_case "a 4 GiB sparse file is not read" "$CENTRED"

# A symlink to a real file is still read, and replaced by a file at exit.
rm -f "$FILE"
printf '%s' "$valid" >"$FOLDER/elsewhere.json"
ln -s elsewhere.json "$FILE"
run_case "a symlink to a valid file is read" "50 60 1000 700"

# A saved rectangle that reaches the screen only through a huge width: the
# window system's limits would carry it entirely off screen (x -32768, width
# 32767), so the position is not applied and the window stays centred.
printf '%s' '{"main": [100100, 800, -100000, 100, 0, 0, false, true, true, false]}' >"$FILE"
run_case "a huge width does not carry the window off screen" "280 110 32767 800"

# What a save killed before its rename leaves behind goes at the next save;
# other files of the folder stay.
printf '%s' "$valid" >"$FILE"
printf '{\n  "ma' >"$FILE.Ab12Cd"
printf 'keep' >"$FILE.bak"
run_case "a valid file again" "50 60 1000 700"
[ ! -e "$FILE.Ab12Cd" ] || fail "a killed save's temporary file was left behind"
[ "$(cat "$FILE.bak")" = keep ] || fail "another file of the folder was touched"
pass "the next save removes a killed save's temporary file"
