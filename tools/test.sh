#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the core's GoogleTest suites,
# the end-to-end runs and the replay of every fuzz target's seeds (through CTest), the parsers'
# and the store's suites again under the sanitizers (the asan preset), and the interface's
# Vitest suites. The program as users get it is built too (the release preset) and run once
# (tests/e2e/release_program.mjs); the fuzz targets are built (the fuzz preset), not run:
# fuzzing proper runs on demand (tools/fuzz.sh).
#
# A test's wait is bounded only against a hang: ZEL_TEST_TIME_SCALE (10 by default) multiplies
# every limit, CTest's included. With CI=true (.ci/run sets it) a test that finds a tool missing
# fails instead of skipping itself.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash tools/setup.sh

jobs="$(nproc)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Cache hits across checkouts in other folders (CI clones anew each run).
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1

cmake --preset ci
cmake --build --preset ci -j "$jobs"

status=0
echo "== core and end-to-end tests (ctest)"
ctest --preset ci -j "$jobs" || status=1

echo "== interface tests (vitest)"
(cd web && npx vitest run --reporter=default) || status=1

echo "== names (every identifier, file and folder English)"
node tools/check_names.mjs || status=1

echo "== failures propagated at their types (a hand-written conversion says why)"
node tools/check_propagations.mjs || status=1

# The parsers' and the store's unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
# (the asan preset): only their test programs are built (the target parsers_and_store_tests,
# label parsers_and_store), as the whole sanitized build does not fit the run's budget. A
# sanitizer's report fails the test that caused it.
echo "== parsers and store under ASan and UBSan (asan preset)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
(cmake --preset asan >/dev/null && cmake --build --preset asan -j "$jobs" --target parsers_and_store_tests &&
  ctest --preset asan -j "$jobs" -L parsers_and_store) || status=1

# The release preset's program only: its benchmarks run on demand and are not built here. With
# the compiler cache warm it costs about its links and the interface's bundle.
echo "== release program (built, then run once)"
if cmake --preset release >/dev/null && cmake --build --preset release -j "$jobs" --target zel-desktop; then
  ZEL_DESKTOP_BIN="$here/build/release/zel-desktop" ZEL_FAKE_BACKEND_BIN="$here/build/ci/tools/zel-fake-backend" \
    NODE_PATH="$here/web/node_modules" node tests/e2e/release_program.mjs || status=1
else
  status=1
fi

# Built once per run so a change that breaks the fuzz preset fails here; with the compiler
# cache warm it costs about its links.
echo "== fuzz targets (built, not run)"
(cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$jobs" --target fuzzers) || status=1

exit "$status"
