#!/bin/sh
# Runs a command on a private view of this machine, in namespaces of its own (as root in CI; an
# ordinary user gets a user namespace in which it is root):
#   --own-network    a network namespace with only the loopback up, so the command may bind the
#                    companion's fixed port 127.0.0.1:8765 while other runs do the same; and a
#                    folder of X display sockets of its own (/tmp/.X11-unix): an X server takes
#                    the first display whose socket in the network's abstract names is free, and
#                    replaces the socket file of that number, so two networks' servers of the same
#                    number would otherwise take each other's file;
#   --hide-browsers  the installed browsers' programs hidden from it, so the hub finds none
#                    (the setup window's empty list) whatever the machine has installed.
# Usage: isolated.sh [--own-network] [--hide-browsers] -- command [argument...]
set -eu
if [ "${BRENVIK_ISOLATED:-}" != 1 ]; then
  namespaces=--mount
  for option in "$@"; do
    [ "$option" = -- ] && break
    [ "$option" = --own-network ] && namespaces="$namespaces --net"
  done
  [ "$(id -u)" -eq 0 ] || namespaces="$namespaces --map-root-user"
  BRENVIK_ISOLATED=1 exec unshare $namespaces -- "$0" "$@"
fi
unset BRENVIK_ISOLATED
# Mounts made here stay in this namespace.
mount --make-rprivate /
while [ $# -gt 0 ]; do
  case "$1" in
    --own-network)
      ip link set lo up
      mkdir -p /tmp/.X11-unix
      mount -t tmpfs -o size=1m,mode=1777 displays /tmp/.X11-unix
      ;;
    --hide-browsers)
      # An empty folder over each program folder, and a device over each launcher: the hub
      # counts only regular files.
      for folder in /opt/google/chrome /usr/lib/chromium /opt/microsoft/msedge /opt/brave.com/brave /opt/vivaldi \
                    /usr/lib/x86_64-linux-gnu/opera /opt/firefox /usr/lib/firefox /usr/lib/firefox-esr; do
        if [ -d "$folder" ]; then mount -t tmpfs -o size=1m,mode=755 hidden "$folder"; fi
      done
      for program in /usr/bin/chromium /usr/bin/chromium-browser; do
        if [ -f "$program" ]; then mount --bind /dev/null "$program"; fi
      done
      ;;
    --) shift; break ;;
    *) echo "isolated.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
exec "$@"
