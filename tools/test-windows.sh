#!/usr/bin/env bash
# Cross-builds the Windows back-end (OS layer, core, brenvik-hub.exe and the Windows tests) with
# MinGW-w64 and runs the tests under Wine in a throwaway Wine prefix, on an X server of its own
# (Xvfb) for the tests that need windows. BUILD_DIR picks the build folder (default build/mingw),
# JOBS the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build/mingw}
jobs=${JOBS:-$(nproc)}

wine=$(command -v wine || command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
if [ -z "$wine" ]; then
  echo "test-windows: Wine is not installed" >&2
  exit 1
fi
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || [ ! -x /usr/lib/wine/wineserver ] || wineserver=/usr/lib/wine/wineserver

echo "::: mingw: configure"
cmake --preset mingw -B "$build_dir" >/dev/null
echo "::: mingw: build"
cmake --build "$build_dir" -j "$jobs" --target windows_tests windows_desktop_tests windows_test_child brenvik-hub

# A Wine prefix of our own on an X server of our own: no debug chatter, removed afterwards. The
# tests' registry work, files and windows stay inside them.
prefix=$(mktemp -d "${TMPDIR:-/tmp}/brenvik-wine.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$wineserver" ]; then
    WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
    WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null || true
  fi
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the pipe once it accepts clients.
exec {display_pipe}<> <(:)
Xvfb -displayfd "$display_pipe" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 -u "$display_pipe" display_number || { echo "test-windows: Xvfb did not start" >&2; exit 1; }
exec {display_pipe}>&-

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=":$display_number"
unset WAYLAND_DISPLAY

echo "::: mingw: creating a Wine prefix"
"$wine" wineboot -i >/dev/null 2>&1
[ -z "$wineserver" ] || "$wineserver" -w

echo "::: mingw: tests under Wine"
status=0
ctest --test-dir "$build_dir" -L windows -j "$jobs" --output-on-failure --no-tests=error || status=$?
exit "$status"
