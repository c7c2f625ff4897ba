#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tables, the sanitizer build of
# the unit tables, and the end-to-end tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset debug >/dev/null
cmake --build --preset debug
cmake --preset asan >/dev/null
cmake --build --preset asan --target unit_tests
ctest --preset asan
ctest --preset debug
