#!/usr/bin/env bash
# Checks that what ships rebuilds bit for bit: the Debian package (and the Linux executable,
# keeper and page modules in it), the stripped brenvik-hub.exe and the Windows setup program, each
# with its bill of materials. The first copy is this tree's build/package (built by the Debian
# package's test before) and build/mingw-package; the second is a fresh checkout of the same commit
# in another folder, built by another HOME, time zone, locale and umask, of which only what ships
# is built. Signing is left out (the comparison is of what is built before signing). On a difference
# it names the files and shows diffoscope's report. KEEP=1 keeps the second copy.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
started=$(date +%s)

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "check-reproducible: the tree has uncommitted changes; the second copy is built from the commit, so commit first" >&2
  exit 2
fi
commit=$(git rev-parse HEAD)
unset BRENVIK_SIGNING_CERTIFICATE BRENVIK_SIGNING_PASSWORD_FILE BRENVIK_SIGNING_TIMESTAMP_URL

version=$(sed -n 's/^project(brenvik_hub VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=brenvik-hub_${version}_amd64.deb
setup=corvane-stable-${version}-x64-setup.exe
artefacts=(
  "build/package/$deb"
  "build/package/brenvik-hub_${version}_amd64.cdx.json"
  build/package/src/shell/linux/brenvik-hub
  build/package/src/os/brenvik-keeper
  build/package/src/shell/linux/web-pages/brenvik-web-pages.so
  build/package/src/shell/linux/page-modules/brenvik-page-port.so
  "build/mingw-package/$setup"
  "build/mingw-package/corvane-stable-${version}-x64-setup.cdx.json"
  build/mingw-package/dist/windows/staging/files/brenvik-hub.exe
)

# Only what ships: the package presets build no tests. tools/build-deb.sh packs with umask 022,
# as dpkg-buildpackage does.
build_shipped() {
  local log=$1
  if ! { JOBS=$jobs tools/build-deb.sh &&
         cmake --preset mingw-package &&
         cmake --build --preset mingw-package -j "$jobs" --target installer; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "check-reproducible: the build failed (whole output in $log)" >&2
    return 1
  fi
}

parent=$root/build/rebuild
rm -rf "$parent"
mkdir -p "$parent/home"

echo "::: reproducible: first copy in $root"
build_shipped "$parent/first-copy.log"
second=$parent/second-copy
git clone --quiet --no-checkout "$root" "$second"
git -C "$second" -c advice.detachedHead=false checkout --quiet "$commit"
# The fetched inputs, as tools/install-deps.sh left them (checked against their pins there).
mkdir -p "$second/build"
cp -al build/deps "$second/build/deps" 2>/dev/null || cp -a build/deps "$second/build/deps"
cp -al node_modules "$second/node_modules" 2>/dev/null || cp -a node_modules "$second/node_modules"

echo "::: reproducible: second copy in $second (other HOME, TZ, locale, umask)"
(
  cd "$second"
  umask 0077
  export HOME=$parent/home TZ=Pacific/Kiritimati LC_ALL=POSIX LANG=POSIX
  unset LANGUAGE
  build_shipped "$parent/second-copy.log"
)
built=$(date +%s)

# build/package stays as it is while it is compared (tools/build-deb.sh takes the same lock).
exec {package_lock}>build/package.lock
flock "$package_lock"
differ=()
for artefact in "${artefacts[@]}"; do
  if [ ! -f "$artefact" ] || [ ! -f "$second/$artefact" ]; then
    echo "check-reproducible: $artefact was not built in both copies" >&2
    differ+=("$artefact")
  elif cmp -s "$artefact" "$second/$artefact"; then
    echo "same: $artefact ($(stat -c %s "$artefact") bytes, sha256 $(sha256sum "$artefact" | cut -c1-16)…)"
  else
    echo "DIFFERS: $artefact"
    differ+=("$artefact")
    if command -v diffoscope >/dev/null 2>&1; then
      report=$parent/$(basename "$artefact").diffoscope.txt
      diffoscope --no-progress --text "$report" "$artefact" "$second/$artefact" >/dev/null 2>&1 || true
      echo "--- diffoscope (first 120 lines of $report)"
      head -n 120 "$report"
    fi
  fi
done

echo "reproducible check: $((built - started)) s to build, $(($(date +%s) - started)) s in all"
if ((${#differ[@]})); then
  echo "FAILED: not reproducible: ${differ[*]}" >&2
  echo "the second copy stays in $second" >&2
  exit 1
fi
[ -n "${KEEP:-}" ] || rm -rf "$parent"
echo "All ${#artefacts[@]} artefacts are the same in both builds."
