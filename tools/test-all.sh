#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the core and the Linux shell (with the
# pages in Chromium and the end-to-end run under Xvfb), the core again under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer, a bounded libFuzzer run of each fuzz target,
# the Windows back-end under Wine, the Debian package installed, run and removed, and what ships
# (the Debian package and the Windows setup program) built again elsewhere and compared byte for
# byte.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs=$(nproc)
failed=()
run_preset() {
  local preset=$1
  echo "::: ${preset}: configure, build, test"
  if cmake --preset "$preset" >/dev/null &&
     cmake --build --preset "$preset" -j "$jobs" &&
     ctest --preset "$preset" -j "$jobs"; then
    return 0
  fi
  failed+=("$preset")
}

run_preset default
echo "::: style"
tools/check-style.sh build/default || failed+=(style)
run_preset asan
run_preset tsan
echo "::: fuzz: bounded runs of the libFuzzer targets"
tools/fuzz.sh || failed+=(fuzz)
# The installer's tests and the installed Debian package run a companion on its fixed port
# 127.0.0.1:8765: as root (CI), each in a network namespace of its own, so other runs may use the
# port too.
own_network=()
[ "$(id -u)" -ne 0 ] || own_network=(tests/e2e/isolated.sh --own-network --)
echo "::: mingw: cross-build and test under Wine"
"${own_network[@]}" tools/test-windows.sh || failed+=(mingw)
echo "::: deb: build the Debian package, install, run and remove it"
skipped=()
deb_status=0
"${own_network[@]}" tools/test-deb.sh || deb_status=$?
case $deb_status in
  0) ;;
  77) skipped+=(deb) ;;
  *) failed+=(deb) ;;
esac

echo "::: reproducible: what ships built a second time in another folder and environment, compared"
tools/check-reproducible.sh || failed+=(reproducible)

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
if ((${#skipped[@]})); then
  echo "All test suites passed; skipped (see above why): ${skipped[*]}"
  exit 0
fi
echo "All test suites passed."
