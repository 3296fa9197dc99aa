#!/usr/bin/env bash
# Sets up the machine, builds the program and runs it against a local fake backend
# (seeded data, one-click sign-in). GTK windows when a display is reachable; otherwise the
# headless shell, which prints the address to open in a browser.
# ZEL_BACKEND_URL=<https origin> runs against a real backend instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash tools/setup.sh
cmake --preset debug
cmake --build --preset debug -j "$(nproc)" --target zel-desktop zel-fake-backend

if [ -z "${ZEL_BACKEND_URL:-}" ]; then
  fifo="$(mktemp -u)"; mkfifo "$fifo"
  ./build/debug/tools/zel-fake-backend >"$fifo" &
  fake=$!
  trap 'kill $fake 2>/dev/null || true; rm -f "$fifo"' EXIT
  while IFS= read -r line; do
    case "$line" in ZEL_FAKE_BACKEND_URL=*) export ZEL_BACKEND_URL="${line#ZEL_FAKE_BACKEND_URL=}"; break;; esac
  done <"$fifo"
  cat "$fifo" >/dev/null &
  # The fake backend also stands in for the calendar.
  export ZEL_GRAPH_URL="${ZEL_GRAPH_URL:-$ZEL_BACKEND_URL/graph/v1.0}"
  echo "fake backend at $ZEL_BACKEND_URL"
fi
# Without a desktop session there is no Secret Service: keep the session in memory.
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || export ZEL_KEYCHAIN=memory
./build/debug/zel-desktop "$@"
