#!/usr/bin/env bash
# Sets up, builds and runs every test: a short fuzzing pass over each parser
# of outside input, every test against the ASan+UBSan build (the program, its
# web-process extension and the test drivers all built with the sanitizers;
# any report from any process fails the run), then every test against the
# plain debug build (unit tables, differential checks, end-to-end tests
# under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset debug >/dev/null
cmake --build --preset debug --target format-check
cmake --build --preset debug
FUZZ_RUNS="${FUZZ_RUNS:-20000}" bash scripts/fuzz.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
ctest --preset debug
