# Sourced by the scripts that run Windows programs under Wine: a Wine prefix of their own on an X
# server of their own, both removed when the sourcing script ends. Sets wine, wineserver,
# WINEPREFIX and DISPLAY; the prefix reports Windows 10, which Node's Windows build requires.

wine=$(command -v wine || command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
if [ -z "$wine" ]; then
  echo "Wine is not installed: run tools/install-deps.sh" >&2
  exit 1
fi
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || [ ! -x /usr/lib/wine/wineserver ] || wineserver=/usr/lib/wine/wineserver

prefix=$(mktemp -d "${TMPDIR:-/tmp}/brenvik-wine.XXXXXX")
xvfb_pid=
wine_session_end() {
  if [ -n "$wineserver" ]; then
    WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
    WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null || true
  fi
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$prefix"
}
trap wine_session_end EXIT

# Xvfb picks a free display number and writes it to the pipe once it accepts clients. Without
# -noreset it resets whenever its last client leaves, and a program connecting meanwhile is refused.
exec {display_pipe}<> <(:)
Xvfb -displayfd "$display_pipe" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 -u "$display_pipe" display_number || { echo "Xvfb did not start" >&2; exit 1; }
exec {display_pipe}>&-

# No debug chatter, no Mono or Gecko prompts, and no menu entries or file associations written
# into the user's Linux desktop for shortcuts made inside the prefix.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" DISPLAY=":$display_number"
unset WAYLAND_DISPLAY

"$wine" wineboot -i >/dev/null 2>&1
"$wine" winecfg -v win10 >/dev/null 2>&1
[ -z "$wineserver" ] || "$wineserver" -w

# One server and one set of Wine's own services (services, device drivers, the desktop) for the
# whole session, started here with no terminal or pipe of ours. Otherwise the server ends a few
# seconds after each lull and the next test program starts it and the services again; those
# outlive the program, and a test program that started them could be left waiting at its exit.
if [ -n "$wineserver" ]; then
  "$wineserver" -p
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1
fi
# The desktop's own process likewise: the first program that needs the desktop window starts it,
# and it keeps that program's output open for as long as any program of the session runs, so a
# test run saw the program that happened to start it as running on until its time was up. It
# ends once it serves no other program: a console waiting on a pipe that is never written keeps
# it serving until the session ends.
exec {desktop_keeper}<> <(:)
"$wine" cmd /c pause <&"$desktop_keeper" >/dev/null 2>&1 &
"$wine" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
