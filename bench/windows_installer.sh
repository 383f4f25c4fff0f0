#!/usr/bin/env bash
# Figures of the Windows installer under Wine: the setup program's size, the installed size, and
# the time from a silent install to the installed companion answering its health probe, beside a
# plain copy of the same files into a folder. Each run: install (or copy), start the hub as the
# Run entry does (--hidden), poll GET /health on 127.0.0.1:8765 from Linux every 50 ms, quit the
# hub (taskkill without /F closes its window). BUILD_DIR picks the MinGW build (default
# build/mingw), RUNS the runs of each kind (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build/mingw}
runs=${RUNS:-3}

cmake --preset mingw -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target installer >/dev/null
installer=$(ls "$build_dir"/corvane-stable-*-x64-setup.exe)
staging="$build_dir/dist/windows/staging"

if curl -s -o /dev/null --max-time 1 http://127.0.0.1:8765/health; then
  echo "something already answers on 127.0.0.1:8765" >&2
  exit 1
fi

. tools/wine-session.sh
drive_c="$prefix/drive_c"
profile="$drive_c/users/$(id -un)"
data="$profile/AppData/Roaming/com.corvane.stable"
mkdir -p "$data"
touch "$data/setup-complete"

now_ms() { date +%s%3N; }
answer_ms() {
  local start=$1
  until curl -s -o /dev/null --max-time 1 http://127.0.0.1:8765/health; do sleep 0.05; done
  echo $(($(now_ms) - start))
}
quit_hub() {
  "$wine" taskkill /IM brenvik-hub.exe >/dev/null 2>&1 || true
  while curl -s -o /dev/null --max-time 1 http://127.0.0.1:8765/health; do sleep 0.1; done
  "$wineserver" -w 2>/dev/null || true
}

echo "installer: $(basename "$installer"), $(stat -c %s "$installer") bytes"
for run in $(seq "$runs"); do
  # The default folder: Wine would quote a /D= folder with blanks, which the setup program refuses.
  folder="C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Corvane Stable"
  installed_folder="$profile/AppData/Local/Programs/Corvane Stable"
  start=$(now_ms)
  "$wine" "$installer" /S
  installed=$(($(now_ms) - start))
  "$wine" "$folder\\brenvik-hub.exe" --hidden >/dev/null 2>&1 &
  echo "install run $run: installed in $installed ms, companion answering after $(answer_ms "$start") ms"
  quit_hub
  [ "$run" -gt 1 ] || echo "installed size: $(du -sb "$installed_folder" | cut -f1) bytes"
  "$wine" "$folder\\uninstall.exe" /S >/dev/null 2>&1
  "$wineserver" -w 2>/dev/null || true
done
for run in $(seq "$runs"); do
  rm -rf "$drive_c/Copy"
  start=$(now_ms)
  mkdir -p "$drive_c/Copy/Corvane Stable/companion" "$drive_c/Copy/Corvane Stable/extension"
  cp "$staging/brenvik-hub.exe" "$build_dir/src/shell/windows/WebView2Loader.dll" \
    "$build_dir/src/shell/windows/WebView2Loader.LICENSE.txt" "$drive_c/Copy/Corvane Stable/"
  cp -r "$build_dir/dist/windows/companion-dev/." "$drive_c/Copy/Corvane Stable/companion/"
  cp -r "$build_dir/dev/extension/." "$drive_c/Copy/Corvane Stable/extension/"
  sync
  copied=$(($(now_ms) - start))
  "$wine" 'C:\Copy\Corvane Stable\brenvik-hub.exe' --hidden >/dev/null 2>&1 &
  echo "copy run $run: copied in $copied ms, companion answering after $(answer_ms "$start") ms"
  quit_hub
  [ "$run" -gt 1 ] || echo "copied size: $(du -sb "$drive_c/Copy/Corvane Stable" | cut -f1) bytes"
done
