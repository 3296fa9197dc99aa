#!/usr/bin/env bash
# Installs a built program into a folder of its own: the program as "zel-desktop", beside it
# every module and program it loads or starts from its own folder (the list the build wrote
# beside the program, "installed-files": one "<name> <mode>" a line), and the marker that tells
# the updater this copy may be replaced.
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
built="$(dirname "$program")"
list="$built/installed-files"
if [ ! -f "$list" ]; then
  echo "falta a lista do que vai junto com o programa: $list" >&2
  exit 1
fi
mkdir -p "$folder"
install -m 0755 "$program" "$folder/zel-desktop"
while read -r name mode; do
  [ -n "$name" ] || continue
  install -m "$mode" "$built/$name" "$folder/$name"
done <"$list"
: >"$folder/.zel-installed"
