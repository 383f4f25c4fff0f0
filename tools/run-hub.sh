#!/usr/bin/env bash
# Installs what is missing, builds the hub (default preset) when needed and starts it from the build tree, with the
# development companion and the development extension folder beside the executable.
# Arguments are passed on to the hub (for example --hidden).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset); run it under Xvfb: xvfb-run -a tools/run-hub.sh" >&2
  exit 1
fi

tools/install-deps.sh
if [[ ! -f build/default/build.ninja ]]; then
  cmake --preset default >/dev/null
fi
cmake --build --preset default --target brenvik-hub -j "$(nproc)" >/dev/null

exec build/default/src/shell/linux/brenvik-hub "$@"
