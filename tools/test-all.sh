#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the core and the Linux shell (with the
# pages in Chromium and the end-to-end run under Xvfb), the core again under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer, a bounded libFuzzer run of each fuzz target,
# the Windows back-end under Wine, the Debian package installed, run and removed, and what ships
# (the Debian package and the Windows setup program) built again elsewhere and compared byte for
# byte.
#
# Two lanes run side by side. The test lane runs the suites one after the other at normal
# priority; the build lane, at the lowest CPU priority, builds ahead what the test lane needs next
# (the sanitizer, fuzz and Windows builds), checks the style and runs the reproducible check, which
# is two builds of what ships. The end-to-end suites spend much of their time waiting on windows,
# Wine and browsers; the build lane takes that time and yields the CPU whenever a test wants it,
# so the timed tests see the machine as they would alone. The suites that bind the companion's
# fixed port run, as root, each in a network namespace of its own. Each suite's output goes to
# build/test-all/<suite>.log and is shown in full when the suite fails; a table of the suites and
# their times ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs=$(nproc)
logs=build/test-all
rm -rf "$logs"
mkdir -p "$logs"
started=$(date +%s)

own_network=()
[ "$(id -u)" -ne 0 ] || own_network=(tests/e2e/isolated.sh --own-network --)

minutes() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
# One writer at a time on the terminal, so a failed suite's log is never cut by the other lane.
say() { flock "$logs/.terminal" cat; }

# Runs one suite with its output in its log and its outcome in <suite>.status ("<code> <seconds>
# <CPU seconds>"; the CPU time of the processes it waited for). Exit code 77 marks a suite skipped
# because the machine is not fit for it.
suite() {
  local name=$1
  shift
  local log=$logs/$name.log begin status=0
  begin=$(date +%s)
  echo "::: $name: started at $(minutes $((begin - started)))" | say
  (
    status=0
    "$@" || status=$?
    # The second line of `times`: the user and system time of this subshell's children (written
    # by the subshell itself: in a pipe, `times` would run in a child of its own).
    times >"$logs/$name.times"
    sed -n '2s/[ms]/ /gp' "$logs/$name.times" | awk '{ printf "%d\n", $1 * 60 + $2 + $3 * 60 + $4 }' >"$logs/$name.cpu"
    exit "$status"
  ) >"$log" 2>&1 </dev/null || status=$?
  local took=$(($(date +%s) - begin))
  echo "$status $took $(cat "$logs/$name.cpu" 2>/dev/null || echo 0)" >"$logs/$name.status.tmp"
  mv "$logs/$name.status.tmp" "$logs/$name.status"
  case $status in
    # A passing suite's log stays unshown but for its notices (a test that passed on a retry).
    0) { echo "::: $name: passed in $(minutes "$took")"; grep '^::: notice' "$log" || true; } | say ;;
    77) { echo "::: $name: skipped after $(minutes "$took"); its log:"; cat "$log"; } | say ;;
    *) { echo "::: $name: FAILED (exit $status) after $(minutes "$took"); its log ($log):"; cat "$log";
         echo "::: end of the $name log"; } | say ;;
  esac
  return 0
}

# Waits for a suite of the other lane; fails when it failed, so what needs it is not run.
needs() {
  local name=$1
  until [ -f "$logs/$name.status" ]; do sleep 1; done
  local status
  read -r status _ <"$logs/$name.status"
  [ "$status" -eq 0 ]
}

# A suite that cannot run because one it needs failed.
not_run() {
  local name=$1 because=$2
  echo "1 0 0" >"$logs/$name.status"
  echo "::: $name: FAILED: not run, $because failed" | say
}

build_preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}
test_preset() {
  "${own_network[@]}" ctest --preset "$1" -j "$jobs"
}

# The style check needs the default build's generated files; the reproducible check builds the
# commit in a second folder and rebuilds build/package, taking turns with the package's test
# through tools/build-deb.sh's lock.
build_lane() {
  suite asan-build build_preset asan
  suite tsan-build build_preset tsan
  suite fuzz-build build_preset fuzz
  suite mingw-build tools/test-windows.sh --build-only
  if needs default-build; then suite style tools/check-style.sh build/default; else not_run style default-build; fi
  suite reproducible tools/check-reproducible.sh
}

test_lane() {
  suite default-build build_preset default
  if needs default-build; then suite default-tests test_preset default; else not_run default-tests default-build; fi
  if needs asan-build; then suite asan-tests test_preset asan; else not_run asan-tests asan-build; fi
  if needs tsan-build; then suite tsan-tests test_preset tsan; else not_run tsan-tests tsan-build; fi
  if needs fuzz-build; then suite fuzz tools/fuzz.sh; else not_run fuzz fuzz-build; fi
  if needs mingw-build; then suite mingw-tests "${own_network[@]}" tools/test-windows.sh; else not_run mingw-tests mingw-build; fi
  suite deb "${own_network[@]}" tools/test-deb.sh
}

# A session of its own, so that an interrupted run ends the whole lane with it. Where the kernel
# groups each session's processes for the scheduler, the group's own priority is lowered too: a
# process's nice value counts only within its group.
setsid nice -n 19 bash -c "$(declare -f minutes say suite needs not_run build_preset build_lane);
  { echo 19 >/proc/self/autogroup; } 2>/dev/null || true
  logs=$logs started=$started jobs=$jobs; build_lane" &
build_lane_pid=$!
trap 'kill -- "-$build_lane_pid" 2>/dev/null || true' EXIT
test_lane
wait "$build_lane_pid"
trap - EXIT

suites=(default-build default-tests style asan-build asan-tests tsan-build tsan-tests fuzz-build fuzz
        mingw-build mingw-tests deb reproducible)
failed=()
skipped=()
echo
printf '%-15s %-8s %-8s %s\n' suite time CPU outcome
for name in "${suites[@]}"; do
  read -r status took cpu <"$logs/$name.status"
  case $status in
    0) outcome=passed ;;
    77) outcome=skipped; skipped+=("$name") ;;
    *) outcome=FAILED; failed+=("$name") ;;
  esac
  printf '%-15s %-8s %-8s %s\n' "$name" "$(minutes "$took")" "$(minutes "$cpu")" "$outcome"
done
echo "in all: $(minutes $(($(date +%s) - started))) on $jobs cores (logs in $logs); the build lane's suites ran beside the others"

if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
if ((${#skipped[@]})); then
  echo "All test suites passed; skipped (see above why): ${skipped[*]}"
  exit 0
fi
echo "All test suites passed."
