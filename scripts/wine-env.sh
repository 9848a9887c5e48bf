# Sourced by the scripts that run Windows programs under Wine: a Wine prefix
# of the cross build's own, started once and kept running while they run.
#
#   . scripts/wine-env.sh BUILD_DIR    then    wine_start    (stopped on exit)

export WINEPREFIX="$(cd "$1" && pwd)/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko: their installers would ask on a first start.
export WINEDLLOVERRIDES="mscoree,mshtml="

wine_stop() { wineserver -k 2>/dev/null || true; }

wine_start() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating the prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  # A persistent server: without it every program waits ~2.5 s for the server
  # to go away at its end. (Exit code 2: one runs already for this prefix.)
  wineserver -p || [ $? -eq 2 ]
  trap wine_stop EXIT
  # Wine's own services start with the first program and outlive it; started
  # here, they hold no test's output open (ctest would wait for that pipe).
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
