# A virtual X server (Xvfb) on a display number nobody uses. Sourced (not run).
#
#   . scripts/lib/virtual-display.sh
#   start_virtual_display 1280x800 LOG     # sets DISPLAY (exported) and XVFB_PID
#   ...
#   kill "$XVFB_PID"                        # from the caller's clean-up
#
# Two scripts (or tests) can draw the same free number at once: the second Xvfb ends at
# once, and the next number is tried. A display counts as ours only while our Xvfb runs.
start_virtual_display() {
    _display_number=90
    while [ $_display_number -lt 190 ]; do
        if [ -e "/tmp/.X11-unix/X$_display_number" ] || [ -e "/tmp/.X$_display_number-lock" ]; then
            _display_number=$((_display_number + 1))
            continue
        fi
        Xvfb ":$_display_number" -screen 0 "${1}x24" -noreset -nolisten tcp >>"$2" 2>&1 &
        XVFB_PID=$!
        _display_tries=0
        while kill -0 "$XVFB_PID" 2>/dev/null && [ $_display_tries -lt 300 ]; do
            if xdpyinfo -display ":$_display_number" >/dev/null 2>&1 && kill -0 "$XVFB_PID" 2>/dev/null; then
                DISPLAY=:$_display_number
                export DISPLAY
                return 0
            fi
            _display_tries=$((_display_tries + 1))
            sleep 0.1
        done
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        _display_number=$((_display_number + 1))
    done
    echo "Xvfb did not start; see $2" >&2
    return 1
}
