# shellcheck shell=bash
# Runs Windows programs under Wine (sourced): a private prefix, and one persistent wineserver so that
# each program starts in a fraction of a second. wine_start sets the stop up to happen on exit.
wine_loader=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, and no menu entries or file types written into the user's home.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"

# wine_start PREFIX: starts the server for PREFIX (made on first use, which takes a few seconds).
wine_start() {
    export WINEPREFIX=$1
    unset DISPLAY WAYLAND_DISPLAY
    mkdir -p "$WINEPREFIX"
    trap wine_stop EXIT
    # Its own output (a dump of its state when it is stopped by a signal) goes to a log of the prefix.
    "$WINESERVER" -p >>"$WINEPREFIX/wineserver.log" 2>&1
    timeout 120 "$wine_loader" wineboot --init >/dev/null 2>&1
}

# wine_run SECONDS PROGRAM [ARGS...]
wine_run() {
    local seconds=$1
    shift
    timeout "$seconds" "$wine_loader" "$@"
}

wine_stop() {
    "$WINESERVER" -k 2>/dev/null || true
    # Bounded wait for the server and its processes to go.
    timeout 20 "$WINESERVER" -w 2>/dev/null || true
}
