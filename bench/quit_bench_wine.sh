#!/usr/bin/env bash
# The quit under Wine while the start-up probe is held by a stranger on the companion's fixed
# port that drips its answer (bench/windows/quit_bench.cpp). Cross-builds what it needs into
# build/mingw (BUILD_DIR), and runs in a network namespace of its own so that the port is free.
#   bench/quit_bench_wine.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${BRENVIK_QUIT_BENCH_ISOLATED:-}" != 1 ]; then
  BRENVIK_QUIT_BENCH_ISOLATED=1 exec tests/e2e/isolated.sh --own-network -- "$0" "$@"
fi
build_dir=${BUILD_DIR:-build/mingw}
cmake --preset mingw -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target windows_quit_bench windows_hub_copies >/dev/null
# shellcheck source=tools/wine-session.sh
. tools/wine-session.sh
"$wine" "$build_dir/tests/windows/windows_quit_bench.exe" \
  "$build_dir/tests/windows/hub-without-runtime/brenvik-hub.exe" "${1:-5}"
