#!/usr/bin/env bash
# Cross-builds the Windows back-end (OS layer, core, brenvik-hub.exe and the Windows tests) with
# MinGW-w64 and runs the tests under Wine in a throwaway Wine prefix, on an X server of its own
# (Xvfb) for the tests that need windows, and builds the installer, whose tests install, run
# and remove the hub in that prefix. BUILD_DIR picks the build folder (default build/mingw),
# JOBS the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build/mingw}
jobs=${JOBS:-$(nproc)}

echo "::: mingw: configure"
cmake --preset mingw -B "$build_dir" >/dev/null
echo "::: mingw: build"
cmake --build "$build_dir" -j "$jobs" --target windows_tests windows_desktop_tests windows_test_child brenvik-hub \
  windows_installer_tests installer

echo "::: mingw: creating a Wine prefix"
# shellcheck source=tools/wine-session.sh
. tools/wine-session.sh

echo "::: mingw: tests under Wine"
status=0
ctest --test-dir "$build_dir" -L windows -j "$jobs" --output-on-failure --no-tests=error || status=$?
exit "$status"
