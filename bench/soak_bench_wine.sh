#!/usr/bin/env bash
# A month of use of the Windows hub in minutes, under Wine beside the WebView2 runtime's test
# double (bench/windows/soak_bench.cpp). Cross-builds what it needs into build/mingw (BUILD_DIR),
# puts the hub, the double and the test child standing in for the companion into one folder, and
# runs in a network namespace of its own so that the companion's port is free.
#   bench/soak_bench_wine.sh [scale]     (scale 1: the month's counts; 0.1 a tenth)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${BRENVIK_SOAK_BENCH_ISOLATED:-}" != 1 ]; then
  BRENVIK_SOAK_BENCH_ISOLATED=1 exec tests/e2e/isolated.sh --own-network -- "$0" "$@"
fi
build_dir=${BUILD_DIR:-build/mingw}
cmake --preset mingw -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j4 --target windows_soak_bench windows_hub_copies >/dev/null
# shellcheck source=tools/wine-session.sh
. tools/wine-session.sh
# A window manager, as on a desktop: without one Wine waits two seconds at each hide of a window it
# gives the manager (the popup) for a withdrawal nobody acknowledges.
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
trap 'kill "$wm_pid" 2>/dev/null || true; wine_session_end' EXIT
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  kill -0 "$wm_pid" 2>/dev/null || { echo "openbox ended at start" >&2; exit 1; }
  sleep 0.1
done
hub="$prefix/soak-hub"
mkdir -p "$hub"
cp -a "$build_dir/tests/windows/hub-without-runtime/." "$hub/"
cp "$build_dir/tests/windows/hub-with-runtime/WebView2Loader.dll" "$hub/"
"$wine" "$build_dir/tests/windows/windows_soak_bench.exe" "$(winepath -w "$hub" 2>/dev/null || echo "Z:$hub")" "${1:-1}"
