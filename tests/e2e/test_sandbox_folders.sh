#!/usr/bin/env bash
# A user folder that the web processes' sandbox binds paths below, but which
# is a file: the start ends with the set-up fault (its report and SIGABRT)
# instead of the web engine's trap. The control is the same start with every
# folder a directory, which opens window main.
source "$(dirname "$0")/lib.sh"
if ! command -v bwrap >/dev/null; then
    echo "skipped: no bubblewrap, so the web processes run without the sandbox"
    exit 77
fi
under_display
export TOLVANE_TEST_PANEL_URL="http://127.0.0.1:$(free_port)/panel"

start_program
pass "control: with every folder a directory window main opens"
stop_program

for var in XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR HOME; do
    file=$TEST_HOME/$var.file
    echo "not a folder" >"$file"
    set +e
    env "$var=$file" timeout 60 "$TOLVANE_BIN" >"$TEST_HOME/stdout" 2>"$TEST_HOME/stderr"
    code=$?
    set -e
    [ "$code" -eq 134 ] || fail "$var a file: expected the set-up fault (134), got $code: $(tail -n 5 "$TEST_HOME/stderr")"
    grep -qxF "Failed to setup app: error encountered during setup hook: the web view sandbox cannot use $file: Not a directory" \
        "$TEST_HOME/stderr" || fail "$var a file: report: $(cat "$TEST_HOME/stderr")"
    [ "$(grep -c 'panicked at' "$TEST_HOME/stderr")" -eq 1 ] || fail "$var a file: one report only"
    pass "$var a file ends with the set-up fault"
done
