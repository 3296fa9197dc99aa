#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: Clang, ASan + UBSan, the libraries under test
# instrumented too) and runs each one from its checked-in seeds, with its dictionary.
#
#   bash tools/fuzz.sh                   # every target for 15 s (a short bounded run)
#   bash tools/fuzz.sh --seconds 60 fuzz_links fuzz_frames
#   bash tools/fuzz.sh --runs 10000000   # the long run: ten million executions each
#   bash tools/fuzz.sh --runs 10000000 --seconds 3600 --parallel 4   # ...each stopped after an hour
#   bash tools/fuzz.sh --runs 10000000 --workers 6 fuzz_documents   # one slow target on six cores
#
# New inputs found go to a scratch corpus, never into the checked-in seeds. A crash stops
# that target with its reproducer written to build/fuzz/findings/; the script fails.
# At the end each target's coverage is printed as libFuzzer counts it (cov: edges reached).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

seconds=""
runs=""
parallel=2
workers=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --parallel) parallel="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
jobs="$(nproc)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzzers

bin="$here/build/fuzz/tests/fuzz"
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/zel-fuzz-XXXXXX")"
trap 'rm -rf "$work"' EXIT
findings="$here/build/fuzz/findings"
mkdir -p "$findings"

# One target: seeds copied into a scratch corpus, a bounded run, its last coverage line.
run_one() {
  local target="$1" name="${1#fuzz_}"
  local corpus="$work/$name" log="$work/$name.log"
  mkdir -p "$corpus"
  if [ -d "tests/fuzz/seeds/$name" ]; then cp -r "tests/fuzz/seeds/$name/." "$corpus/"; fi
  local args=(-print_final_stats=1 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/$name-")
  if [ -f "tests/fuzz/dict/$name.dict" ]; then args+=(-dict="$here/tests/fuzz/dict/$name.dict"); fi
  # With --runs alone a target runs until it has that many executions (shared out among its
  # workers); --seconds bounds it too.
  if [ -n "$runs" ]; then args+=(-runs="$(( (runs + workers - 1) / workers ))"); fi
  if [ -n "$seconds" ]; then args+=(-max_total_time="$seconds"); elif [ -z "$runs" ]; then args+=(-max_total_time=15); fi
  local status=0 jobdir="$work/$name.jobs"
  if [ "$workers" -gt 1 ]; then
    # Workers share the corpus folder and take in each other's finds; the parent prints each
    # worker's log as it ends.
    mkdir -p "$jobdir"
    (cd "$jobdir" && "$bin/$target" "${args[@]}" -jobs="$workers" -workers="$workers" "$corpus") >"$log" 2>&1 || status=$?
  else
    (cd "$work" && "$bin/$target" "${args[@]}" "$corpus") >"$log" 2>&1 || status=$?
  fi
  if [ "$status" -ne 0 ] || grep -qE '^==[0-9]+== ?ERROR|^SUMMARY: ' "$log"; then
    echo "FAIL $target (exit $status) — log:"
    tail -40 "$log"
    return 1
  fi
  local cov execs
  cov="$(grep -oE 'cov: [0-9]+' "$log" | cut -d' ' -f2 | sort -n | tail -1 || true)"
  execs="$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | awk '{n += $2} END {if (NR) print n}' || true)"
  printf '%-24s cov %6s edges   %10s runs\n' "$target" "${cov:-?}" "${execs:-?}"
}

# Two at a time unless told (--parallel): the machines this runs on may have two cores. A
# target that ends frees its place for the next at once; each one's lines print as it ends.
status=0
declare -A running=()
finish_one() {
  local pid=""
  wait -n -p pid "${!running[@]}" || status=1
  cat "$work/${running[$pid]}.out"
  unset "running[$pid]"
}
for target in "${targets[@]}"; do
  run_one "$target" >"$work/$target.out" 2>&1 &
  running[$!]="$target"
  if [ ${#running[@]} -ge "$parallel" ]; then finish_one; fi
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done
exit "$status"
