#!/usr/bin/env bash
# Installs a built program into a folder of its own: the program as "zel-desktop", the desktop
# shell's module beside it, and the marker that tells the updater this copy may be replaced.
#   bash tools/install.sh build/release/zel-desktop ~/.local/lib/zel-desktop
# Run it from that folder (a link in ~/.local/bin to it is fine). The updater replaces the
# whole folder, so keep nothing else in it.
set -euo pipefail
if [ "$#" -ne 2 ]; then
  echo "uso: tools/install.sh <programa> <pasta>" >&2
  exit 2
fi
program="$1"
folder="$2"
module="$(dirname "$program")/zel_shell_gtk.so"
mkdir -p "$folder"
install -m 0755 "$program" "$folder/zel-desktop"
install -m 0644 "$module" "$folder/zel_shell_gtk.so"
: >"$folder/.zel-installed"
