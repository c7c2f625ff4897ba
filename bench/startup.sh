#!/usr/bin/env bash
# Start-up benchmark, in one line: bash bench/startup.sh [--rounds N]
# Builds the program for a panel on https://localhost:$BENCH_PORT (18600),
# makes a throw-away CA and a certificate for localhost, lets the system
# store trust the CA for the run (the program checks certificates as
# always), and runs bench/startup.py under its own X server and session bus.
# Needs root or sudo for the trust store; chromium for subject B.
set -euo pipefail
cd "$(dirname "$0")/.."
PORT=${BENCH_PORT:-18600}
BUILD=build/bench-startup
SUDO=$([ "$(id -u)" -eq 0 ] || echo sudo)

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_TESTS=OFF \
    -DTOLVANE_PANEL_ORIGIN="https://localhost:$PORT" >/dev/null
cmake --build "$BUILD" --target tolvane bench_bare_webview >/dev/null

TLS=$(mktemp -d)
STORE=/usr/local/share/ca-certificates/tolvane-bench-ca.crt
cleanup() {
    $SUDO rm -f "$STORE" && $SUDO update-ca-certificates >/dev/null 2>&1 || true
    rm -rf "$TLS"
}
trap cleanup EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=tolvane bench CA" \
    -keyout "$TLS/ca.key" -out "$TLS/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$TLS/key.pem" -out "$TLS/cert.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >"$TLS/ext.cnf"
openssl x509 -req -in "$TLS/cert.csr" -CA "$TLS/ca.pem" -CAkey "$TLS/ca.key" -CAcreateserial -days 2 \
    -extfile "$TLS/ext.cnf" -out "$TLS/cert.pem" 2>/dev/null
$SUDO cp "$TLS/ca.pem" "$STORE"
$SUDO update-ca-certificates >/dev/null 2>&1

xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- /usr/bin/python3 bench/startup.py \
    --program "$BUILD/tolvane" --bare "$BUILD/bench/bench_bare_webview" --port "$PORT" \
    --cert "$TLS/cert.pem" --key "$TLS/key.pem" "$@"
