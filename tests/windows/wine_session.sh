# Sourced by the tests that run Windows programs under wine: one prefix for the
# test, and a wineserver of the test's own. Wine makes the programs' sockets in
# the wineserver, so a server left from an earlier test in another network
# namespace would put them there: any such server is ended first, and this
# test's is ended when it exits.
#   wine_session_start PREFIX    (exports WINEPREFIX; sets $wine)
#   wine_session_end             (from the test's exit trap)
wine=/usr/lib/wine/wine64
wine_session_start() {
  export WINEPREFIX=$1 WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
  wine_session_end
}
wine_session_end() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
}
