#!/usr/bin/python3
"""The tests' outage: a TCP relay on 127.0.0.1 in front of a server, which counts the bytes
the server sent through it and, once that count reaches a mark, makes one outage: every
open connection is cut (what the relay passed on still arrives, then the connection ends)
and the port refuses connections for a number of seconds, then serves again on the same
port. So the count is what the client received, and a byte counted twice was fetched
twice. Its log, one line each:

    ready
    outage began at <bytes>
    outage ended

and the file SENT holds the count so far (written before the bytes go on to the client).

usage: outage-relay.py LOG SENT PORT UPSTREAM_PORT MARK_BYTES OUTAGE_SECONDS
       (MARK_BYTES 0: no outage; stopped by SIGTERM)
"""
import os
import select
import signal
import socket
import sys
import threading
import time

LOG, SENT = sys.argv[1], sys.argv[2]
PORT, UPSTREAM = int(sys.argv[3]), int(sys.argv[4])
MARK, OUTAGE = int(sys.argv[5]), float(sys.argv[6])

lock = threading.Lock()
sent = 0
outage_asked = threading.Event()  # the outage is under way
outage_made = False  # the one outage was made (or is under way)
connections = {}  # client socket: its upstream socket


def log(line):
    with open(LOG, "a") as out:
        out.write(line + "\n")


def write_sent(count):
    with open(SENT + ".new", "w") as out:
        out.write(str(count))
    os.replace(SENT + ".new", SENT)


def shut(sock, how):
    try:
        sock.shutdown(how)
    except OSError:
        pass


def end_client(client):
    """Ends the client's connection after what was passed on (a close with unread bytes
    would reset it and drop them): the end is sent, what the client still sends is read
    until it closes."""
    shut(client, socket.SHUT_WR)
    client.settimeout(2)
    try:
        while client.recv(65536):
            pass
    except OSError:
        pass
    client.close()


def relay(client):
    try:
        upstream = socket.create_connection(("127.0.0.1", UPSTREAM))
    except OSError:
        end_client(client)
        return
    global sent, outage_made
    with lock:
        cut = outage_asked.is_set()
        if not cut:
            connections[client] = upstream
    if cut:
        upstream.close()
        end_client(client)
        return
    try:
        while True:
            ready, _, _ = select.select([client, upstream], [], [], 60)
            if not ready:
                return
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                if s is upstream:
                    with lock:
                        if outage_asked.is_set():
                            return
                        if MARK and sent + len(data) >= MARK and not outage_made:
                            # These bytes are not passed on, so not counted.
                            outage_made = True
                            outage_asked.set()
                            log("outage began at %d" % sent)
                            for c, u in connections.items():
                                shut(u, socket.SHUT_RDWR)
                                shut(c, socket.SHUT_WR)
                            return
                        sent += len(data)
                        write_sent(sent)
                    client.sendall(data)
                else:
                    upstream.sendall(data)
    except OSError:
        return
    finally:
        with lock:
            connections.pop(client, None)
        upstream.close()
        end_client(client)


def listener():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", PORT))
    sock.listen(64)
    return sock


def serve(sock):
    while True:
        ready, _, _ = select.select([sock], [], [], 0.02)
        if outage_asked.is_set():
            # Refused: nothing listens on the port until the outage ends.
            sock.close()
            time.sleep(OUTAGE)
            sock = listener()
            outage_asked.clear()
            log("outage ended")
            continue
        if ready:
            client, _ = sock.accept()
            threading.Thread(target=relay, args=(client,), daemon=True).start()


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    write_sent(0)
    threading.Thread(target=serve, args=(listener(),), daemon=True).start()
    log("ready")
    signal.pause()


if __name__ == "__main__":
    main()
