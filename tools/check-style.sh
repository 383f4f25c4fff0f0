#!/usr/bin/env bash
# clang-format and clang-tidy over our own C++ files. Needs a configured build folder for the
# compile commands (default: build/default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}

mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
echo "::: clang-format (${#files[@]} files)"
clang-format --dry-run -Werror "${files[@]}"

# Only translation units that this platform's build compiles: Windows files need the MinGW build.
mapfile -t units < <(git ls-files 'src/*.cpp' 'tools/*.cpp' | grep -v '_win32\.cpp$' | grep -v '^src/shell/windows/')
echo "::: clang-tidy (${#units[@]} files)"
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null
echo "style clean"
