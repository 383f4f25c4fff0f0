#!/usr/bin/env bash
# Cross-builds the Windows back-end (OS layer, core, brenvik-hub.exe and the Windows tests) with
# MinGW-w64 and runs the tests under Wine in a throwaway Wine prefix, on an X server of its own
# (Xvfb) for the tests that need windows, and builds the installer, whose tests install, run
# and remove the hub in that prefix (one of them a copy signed with a throwaway certificate), then
# runs the real-Windows bundle (run-checks.cmd) the same way. BUILD_DIR picks the build folder
# (default build/mingw),
# JOBS the parallel jobs; --build-only stops after the build (tools/test-all.sh builds ahead).
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=false
[ "${1:-}" != --build-only ] || build_only=true

build_dir=${BUILD_DIR:-build/mingw}
jobs=${JOBS:-$(nproc)}

echo "::: mingw: configure"
cmake --preset mingw -B "$build_dir" >/dev/null
echo "::: mingw: build"
cmake --build "$build_dir" -j "$jobs" --target windows_tests windows_desktop_tests windows_test_child brenvik-hub \
  windows_installer_tests installer windows_check_bundle
"$build_only" && exit 0

echo "::: mingw: creating a Wine prefix"
# shellcheck source=tools/wine-session.sh
. tools/wine-session.sh

echo "::: mingw: tests under Wine"
status=0
# Under load Wine now and then fails to start a process. A test that fails for a reason of ours
# fails twice, so one retry tells the two apart; each retried test is named at the end, so that
# none passes unseen.
ctest --test-dir "$build_dir" -L windows -j "$jobs" --output-on-failure --no-tests=error \
  --repeat until-pass:2 | tee "$build_dir/windows-tests.log" || status=$?
sed -En 's/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: ([^ ]+) .*\*\*\*((Failed|Timeout|Exception).*)/::: notice: a try under Wine failed: \2 (\3)/p' \
  "$build_dir/windows-tests.log"

# The bundle for a real Windows machine, run here by its own script as it runs there, so that
# neither the bundle nor the script rots.
echo "::: mingw: the real-Windows bundle under Wine"
(cd "$build_dir/windows-check" && "$wine" cmd /c run-checks.cmd) || status=$?
exit "$status"
