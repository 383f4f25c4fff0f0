#!/usr/bin/env bash
# Prints SOURCE_DATE_EPOCH for the packaging steps: the variable when it is set, else the time of
# the last commit of the sources, so every build of one commit stamps the same file times.
set -euo pipefail
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "$SOURCE_DATE_EPOCH"
else
  git -C "$(dirname "$0")/.." log -1 --format=%ct
fi
