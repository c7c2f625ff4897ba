#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, "fuzz" preset) and runs each one for
# a bounded number of runs, starting from its seed corpus in
# tests/fuzz/corpus/<target>/. FUZZ_RUNS overrides the number of runs.
# Inputs the fuzzer finds go to a scratch folder, so the seeds stay as
# committed; a crash leaves its reproducer in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${FUZZ_RUNS:-200000}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

artifacts="$PWD/build/fuzz/artifacts"
mkdir -p "$artifacts"
found=0
for bin in build/fuzz/tests/fuzz/fuzz_*; do
  [ -f "$bin" ] && [ -x "$bin" ] || continue
  found=1
  name="$(basename "$bin")"
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  corpora=("$scratch")
  [ -d "tests/fuzz/corpus/$name" ] && corpora+=("tests/fuzz/corpus/$name")
  echo "== $name: $runs runs"
  "$bin" -runs="$runs" -max_len=4096 -timeout=10 -artifact_prefix="$artifacts/$name-" \
    -print_final_stats=1 "${corpora[@]}"
  rm -rf "$scratch"
  trap - EXIT
done
if [ "$found" -eq 0 ]; then
  echo "no fuzz targets were built" >&2
  exit 1
fi
