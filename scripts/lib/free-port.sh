# A port on 127.0.0.1 that nothing listens on at this moment. Sourced (not run). Another
# process may take it before the caller binds it: callers start their server, check that it
# is theirs that answers, and draw another port when it is not.
#
#   . scripts/lib/free-port.sh
#   port=$(free_port) || ...                 # fails (prints nothing) only when no port is found
free_port() {
    # Under a heavy load the probe can fail or print a warning instead of a number: try again.
    for _free_port_try in 1 2 3 4 5 6 7 8 9 10; do
        _free_port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo substr(strrchr(stream_socket_get_name($s, false), ":"), 1);' 2>/dev/null) || _free_port=""
        case $_free_port in
            '' | *[!0-9]*) sleep 0.2 ;;
            *) echo "$_free_port"; return 0 ;;
        esac
    done
    return 1
}
