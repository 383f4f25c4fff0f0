#!/usr/bin/env bash
# Builds the fuzz preset (clang 19's libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs each target for a bounded time on a throwaway copy of its committed seeds (fuzz/corpus), so
# a run never grows the committed corpus. The seeds run first, so every committed regression input
# is replayed. A finding (a crash, a sanitizer report, a leak, a broken property, an input that
# hangs) fails the run; its input is kept in build/fuzz/findings/<target>/. Prints executions per
# second and the corpus size of each target.
#   FUZZ_SECONDS  time per target (default 60)
#   FUZZ_TARGETS  the targets to run, space-separated (default: all)
#   JOBS          parallel build jobs
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
read -r -a targets <<<"${FUZZ_TARGETS:-health_answer download_lines bridge_call content_lookup app_paths_text}"
jobs=${JOBS:-$(nproc)}

echo "::: fuzz: configure, build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

work=$(mktemp -d "${TMPDIR:-/tmp}/brenvik-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
findings=build/fuzz/findings
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=()
rows=()
for target in "${targets[@]}"; do
  program=build/fuzz/fuzz/$target
  if [ ! -x "$program" ] || [ ! -d "fuzz/corpus/$target" ]; then
    echo "fuzz: no target named $target" >&2
    failed+=("$target")
    continue
  fi
  echo "::: fuzz: $target for ${seconds} s"
  corpus=$work/corpus/$target
  mkdir -p "$corpus" "$findings/$target"
  cp fuzz/corpus/"$target"/* "$corpus/"
  options=(-max_total_time="$seconds" -timeout=30 -print_final_stats=1 -artifact_prefix="$findings/$target/")
  [ ! -f "fuzz/$target.dict" ] || options+=(-dict="fuzz/$target.dict")
  log=$work/$target.log
  if ! "$program" "${options[@]}" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz: $target found a fault; its input is in $findings/$target/" >&2
    failed+=("$target")
    continue
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  files=$(find "$corpus" -type f | wc -l)
  bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{ total += $1 } END { print total + 0 }')
  rows+=("$(printf '%-16s %10s %12s %8s %10s' "$target" "$per_second" "$executions" "$files" "$bytes")")
done

if ((${#rows[@]})); then
  printf '%-16s %10s %12s %8s %10s\n' target exec/s executions files bytes
  printf '%s\n' "${rows[@]}"
fi
if ((${#failed[@]})); then
  echo "fuzz: FAILED: ${failed[*]}"
  exit 1
fi
echo "fuzz: no findings"
