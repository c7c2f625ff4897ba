#!/usr/bin/env bash
# clear FOLDER: starts a sanitizer test run with an empty report folder.
# check FOLDER: fails, printing each one, when any process of the run left a
# sanitizer report there.
set -euo pipefail
mode=$1 folder=$2
case $mode in
clear)
    rm -rf "$folder"
    mkdir -p "$folder"
    ;;
check)
    shopt -s nullglob
    reports=("$folder"/*)
    if [ ${#reports[@]} -eq 0 ]; then
        echo "no sanitizer reports"
        exit 0
    fi
    for r in "${reports[@]}"; do
        echo "==== $r"
        cat "$r"
    done
    echo "FAIL: ${#reports[@]} sanitizer report(s)" >&2
    exit 1
    ;;
*)
    echo "usage: $0 clear|check FOLDER" >&2
    exit 2
    ;;
esac
