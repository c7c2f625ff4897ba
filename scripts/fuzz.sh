#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, "fuzz" preset) and runs each one for
# a bounded number of runs, starting from its seed corpus in
# tests/fuzz/corpus/<target>/ and with tests/fuzz/<target>.dict when there
# is one. FUZZ_RUNS overrides the number of runs.
# Inputs the fuzzer finds go to a scratch folder, so the seeds stay as
# committed; a crash leaves its reproducer in build/fuzz/artifacts/.
# The bridge targets count the calls that reached the program's handler; a
# run in which none did (the seeds no longer get past the key or the access
# check) fails.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${FUZZ_RUNS:-200000}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Documents (posted call objects, endpoint requests, the window-state file)
# get room to grow; short texts keep libFuzzer's usual bound.
max_len_of() {
  case "$1" in
    fuzz_page_message | fuzz_command_request | fuzz_window_state) echo 65536 ;;
    *) echo 4096 ;;
  esac
}

artifacts="$PWD/build/fuzz/artifacts"
mkdir -p "$artifacts"
found=0
for bin in build/fuzz/tests/fuzz/fuzz_*; do
  [ -f "$bin" ] && [ -x "$bin" ] || continue
  found=1
  name="$(basename "$bin")"
  scratch="$(mktemp -d)"
  log="$(mktemp)"
  trap 'rm -rf "$scratch" "$log"' EXIT
  corpora=("$scratch")
  [ -d "tests/fuzz/corpus/$name" ] && corpora+=("tests/fuzz/corpus/$name")
  options=(-runs="$runs" -max_len="$(max_len_of "$name")" -timeout=10
    -artifact_prefix="$artifacts/$name-" -print_final_stats=1)
  [ -f "tests/fuzz/$name.dict" ] && options+=(-dict="tests/fuzz/$name.dict")
  echo "== $name: $runs runs"
  "$bin" "${options[@]}" "${corpora[@]}" 2>&1 | tee "$log"
  if grep -q "^bridge oracle: 0 calls reached" "$log"; then
    echo "FAIL: $name: no call reached the program's handler" >&2
    exit 1
  fi
  rm -rf "$scratch" "$log"
  trap - EXIT
done
if [ "$found" -eq 0 ]; then
  echo "no fuzz targets were built" >&2
  exit 1
fi
