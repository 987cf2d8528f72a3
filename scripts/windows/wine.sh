# shellcheck shell=bash
# Sourced by the Windows scripts: a throwaway Wine prefix for running the .exe
# files, and its clean-up.
#
#   source scripts/windows/wine.sh
#   wine_start      # sets and exports WINEPREFIX, WINE64; starts the wineserver
#   "$WINE64" program.exe ...
#   wine_stop       # stops the wineserver, removes the prefix
#
# wine_start does nothing when IDX_WINE_READY=1 (a caller already started one:
# its WINEPREFIX and WINE64 are used as they are).

wine_started_here=0

wine_start() {
  if [ "${IDX_WINE_READY:-0}" = 1 ] && [ -n "${WINEPREFIX:-}" ] && [ -n "${WINE64:-}" ]; then
    return 0
  fi
  WINE64="$(command -v wine64 || echo /usr/lib/wine/wine64)"
  WINESERVER="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
  if [ ! -x "$WINE64" ] || [ ! -x "$WINESERVER" ]; then
    echo "wine: wine64 not found" >&2
    return 1
  fi
  # A throwaway prefix per run (it is large and quick to make).
  WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/idxcheck-wine.XXXXXX")"
  export WINEPREFIX WINE64 WINESERVER WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine_started_here=1
  # The host's trust settings would otherwise leak into OpenSSL inside the .exe.
  unset SSL_CERT_FILE SSL_CERT_DIR

  # Start the wineserver and the prefix before anything whose output is
  # waited for: whoever starts Wine first hands its output pipe on to the
  # wineserver and its helper processes, and the reader would wait for them.
  "$WINESERVER" -p >/dev/null 2>&1 </dev/null
  "$WINE64" wineboot >/dev/null 2>&1 </dev/null
  # Without a display, consoles (AllocConsole) need Wine's null graphics
  # driver; it takes effect when Wine starts again.
  "$WINE64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
  "$WINESERVER" -k >/dev/null 2>&1 </dev/null || true
  "$WINESERVER" -w >/dev/null 2>&1 </dev/null || true
  "$WINESERVER" -p >/dev/null 2>&1 </dev/null
  "$WINE64" wineboot >/dev/null 2>&1 </dev/null
  export IDX_WINE_READY=1
}

wine_stop() {
  [ "$wine_started_here" = 1 ] || return 0
  "$WINESERVER" -k >/dev/null 2>&1 </dev/null || true
  rm -rf "$WINEPREFIX"
  wine_started_here=0
  unset IDX_WINE_READY
}
