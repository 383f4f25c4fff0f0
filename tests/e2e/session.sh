#!/bin/sh
# Runs a command on a D-Bus session bus of its own (dbus-run-session) with a runtime folder of its
# own, removed afterwards. The services that bus starts keep their sockets in the runtime folder,
# or without one in a folder shared by all the user's sessions, at one path per display number:
# there a run took the accessibility bus of another run on the same number (at once, or one that
# was ending), and a hub on it waited for answers that never came.
# Usage: session.sh command [argument...]
set -eu
runtime=$(mktemp -d "${TMPDIR:-/tmp}/e2e-session.XXXXXX")
status=0
XDG_RUNTIME_DIR=$runtime dbus-run-session -- "$@" || status=$?
rm -rf "$runtime"
exit "$status"
