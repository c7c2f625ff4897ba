#!/usr/bin/env bash
# What lies at the window-state file's path, in the real program without a
# window manager (so the saved geometry is applied exactly): a FIFO, a
# symlink to an endless device or a huge sparse file must not hold or eat the
# start-up. Each is treated like a corrupt file: the window opens centred at
# its built-in size and the end of the session writes a real file in its
# place. A valid file is the control: its geometry shows, so the probe can
# tell a file read from a file refused. Last, a saved position that only
# seems on screen, and a save killed mid-way.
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

# run_session NAME EXPECTED_GEOMETRY [VAR=VALUE...]: starts the program (with
# VAR=VALUE in its environment) on what is at $FILE, waits for the window to
# show, ends the session and sets CODE to the program's exit code.
run_session() {
    local name=$1 want=$2 got
    shift 2
    rm -f "$TEST_HOME/memory"
    rm -f "$TOLVANE_TEST_CONTROL"
    env "$@" "$TOLVANE_BIN" >"$TEST_HOME/stdout" 2>"$TEST_HOME/stderr" &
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
    CODE=$?
    set -e
}

# run_case NAME EXPECTED_GEOMETRY: a session on what is at $FILE, which must
# end with 0 and a file written at exit.
run_case() {
    local name=$1 want=$2
    run_session "$name" "$want"
    [ "$CODE" -eq 0 ] || fail "$name: exit code $CODE"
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

# A save killed before its rename leaves its temporary file behind; the next
# save removes it, and only it: files a person keeps beside the state file
# under look-alike names stay, a second name of another file among them.
printf '%s' "$valid" >"$FILE"
for name in backup OLD001 bak; do printf 'keep %s' "$name" >"$FILE.$name"; done
printf 'keep linked' >"$FOLDER/notes"
ln "$FOLDER/notes" "$FILE.Hl1Hl1"
before=$(ls -A "$FOLDER")
run_session "a save killed mid-way" "50 60 1000 700" \
    LD_PRELOAD="${TOLVANE_ASAN_RUNTIME:+$TOLVANE_ASAN_RUNTIME:}$KILL_AT_FSYNC" KILL_AT_FSYNC_PREFIX="$FILE."
[ "$CODE" -eq 137 ] || fail "the save was not killed (exit code $CODE)"
[ "$(cat "$FILE")" = "$valid" ] || fail "the killed save changed the file"
# Control: the killed save really left a temporary file of its own.
abandoned=$(comm -13 <(echo "$before") <(ls -A "$FOLDER"))
[ -n "$abandoned" ] || fail "the killed save left nothing; nothing to show"
pass "a save killed mid-way leaves the file as it was, and its temporary file"

run_case "a valid file again" "50 60 1000 700"
[ ! -e "$FOLDER/$abandoned" ] || fail "the killed save's temporary file was left behind"
for name in backup OLD001 bak; do
    [ "$(cat "$FILE.$name")" = "keep $name" ] || fail "the user's $FILE.$name was changed or removed"
done
[ "$(cat "$FILE.Hl1Hl1")" = "keep linked" ] || fail "the user's second name of a file was removed"
[ "$(ls -A "$FOLDER")" = "$before" ] || fail "the folder now holds: $(ls -A "$FOLDER")"
pass "the next save removes the killed save's temporary file, and only it"
