#!/usr/bin/env bash
# Builds the Debian package build/package/brenvik-hub_<version>_amd64.deb (package preset) and
# prints its path; the build's output goes to standard error. Like dpkg-buildpackage, it works
# with umask 022, so the modes in the package do not follow the builder's umask; file times come
# from SOURCE_DATE_EPOCH (the last commit's time unless set, cmake/cpack_source_date_epoch.cmake).
# JOBS: parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 0022
cmake --preset package >/dev/null
cmake --build --preset package -j "${JOBS:-$(nproc)}" >&2
cpack --preset deb >/dev/null
version=$(sed -n 's/^project(brenvik_hub VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
echo "build/package/brenvik-hub_${version}_amd64.deb"
