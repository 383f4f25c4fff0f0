#!/usr/bin/env bash
# Builds the Debian package build/package/brenvik-hub_<version>_amd64.deb (package preset) and
# prints its path; the build's output goes to standard error. Like dpkg-buildpackage, it works
# with umask 022, so the modes in the package do not follow the builder's umask; file times come
# from SOURCE_DATE_EPOCH (the last commit's time unless set, cmake/cpack_source_date_epoch.cmake).
# JOBS: parallel jobs. With a folder as argument, the package is copied there and that copy's
# path printed: build/package is rebuilt by other runs (tools/check-reproducible.sh beside the
# package's test in tools/test-all.sh), which wait for this one and rewrite the file in place.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 0022
mkdir -p build
exec {lock}>build/package.lock
flock "$lock"
cmake --preset package >/dev/null
cmake --build --preset package -j "${JOBS:-$(nproc)}" >&2
cpack --preset deb >/dev/null
version=$(sed -n 's/^project(brenvik_hub VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="build/package/brenvik-hub_${version}_amd64.deb"
if [ $# -gt 0 ]; then
  cp "$deb" "$1/"
  deb="$1/$(basename "$deb")"
fi
echo "$deb"
