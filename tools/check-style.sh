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
# clang-tidy 16 is the first that parses libstdc++ 12's <expected>; that header is gated on a
# concepts level clang 16 does not announce yet, and clang spells the standard c++2b.
printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy-16 -p "$build" --quiet \
  --extra-arg=-std=c++2b --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L 2>/dev/null
echo "style clean"
