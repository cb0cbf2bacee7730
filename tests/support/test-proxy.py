#!/usr/bin/python3
"""The tests' proxy: an HTTP forward proxy (absolute-URI requests and CONNECT) and a SOCKS5
proxy (no authentication, CONNECT to an IPv4 address or a host name) on 127.0.0.1. Each
request it relays is one line of the log, so a test can tell that traffic went through it:

    http GET http://127.0.0.1:8000/files.xml
    http CONNECT 127.0.0.1:8443
    socks name localhost:8000          (socks5h: the proxy resolved the name)
    socks ipv4 127.0.0.1:8000

usage: test-proxy.py LOG HTTP_PORT SOCKS_PORT   (ports on 127.0.0.1; stopped by SIGTERM)
"""
import http.client
import select
import signal
import socket
import socketserver
import struct
import sys
import threading
import urllib.parse

LOG_LOCK = threading.Lock()


def log(line):
    with LOG_LOCK, open(sys.argv[1], "a") as out:
        out.write(line + "\n")


def relay(a, b):
    """Copies bytes both ways until either side closes."""
    sockets = [a, b]
    while True:
        ready, _, _ = select.select(sockets, [], [], 60)
        if not ready:
            return
        for s in ready:
            data = s.recv(65536)
            if not data:
                return
            (b if s is a else a).sendall(data)


def read_line(stream):
    return stream.readline(65537).decode("latin-1")


class HttpProxy(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            while self.forward_one():
                pass

        def forward_one(self):
            request = read_line(self.rfile).strip()
            if not request:
                return False
            method, target, _ = request.split(" ", 2)
            headers = []
            while True:
                line = read_line(self.rfile)
                if line in ("\r\n", "\n", ""):
                    break
                name, value = line.split(":", 1)
                headers.append((name.strip(), value.strip()))
            log("http %s %s" % (method, target))
            if method == "CONNECT":
                host, port = target.rsplit(":", 1)
                upstream = socket.create_connection((host, int(port)))
                self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self.wfile.flush()
                relay(self.connection, upstream)
                upstream.close()
                return False
            url = urllib.parse.urlsplit(target)
            length = int(dict((n.lower(), v) for n, v in headers).get("content-length", "0"))
            body = self.rfile.read(length) if length else None
            upstream = http.client.HTTPConnection(url.hostname, url.port or 80, timeout=60)
            path = url.path + ("?" + url.query if url.query else "")
            sent = [(n, v) for n, v in headers if n.lower() not in ("proxy-connection", "connection")]
            upstream.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            for name, value in sent:
                upstream.putheader(name, value)
            upstream.endheaders(body)
            response = upstream.getresponse()
            self.wfile.write(("HTTP/1.1 %d %s\r\n" % (response.status, response.reason)).encode("latin-1"))
            data = response.read()
            for name, value in response.getheaders():
                if name.lower() not in ("transfer-encoding", "connection", "content-length"):
                    self.wfile.write(("%s: %s\r\n" % (name, value)).encode("latin-1"))
            self.wfile.write(("Content-Length: %d\r\nConnection: close\r\n\r\n" % len(data)).encode("latin-1"))
            self.wfile.write(data)
            self.wfile.flush()
            upstream.close()
            return False


class SocksProxy(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            version, count = struct.unpack("!BB", self.rfile.read(2))
            self.rfile.read(count)
            if version != 5:
                return
            self.wfile.write(b"\x05\x00")  # no authentication
            self.wfile.flush()
            _, command, _, kind = struct.unpack("!BBBB", self.rfile.read(4))
            if kind == 1:
                host, how = socket.inet_ntoa(self.rfile.read(4)), "ipv4"
            elif kind == 3:
                host, how = self.rfile.read(ord(self.rfile.read(1))).decode("ascii"), "name"
            else:
                self.wfile.write(b"\x05\x08\x00\x01" + bytes(6))  # address type not supported
                return
            port = struct.unpack("!H", self.rfile.read(2))[0]
            log("socks %s %s:%d" % (how, host, port))
            if command != 1:
                self.wfile.write(b"\x05\x07\x00\x01" + bytes(6))  # command not supported
                return
            upstream = socket.create_connection((host, port))
            self.wfile.write(b"\x05\x00\x00\x01" + bytes(6))
            self.wfile.flush()
            relay(self.connection, upstream)
            upstream.close()


def main():
    servers = [HttpProxy(("127.0.0.1", int(sys.argv[2])), HttpProxy.Handler),
               SocksProxy(("127.0.0.1", int(sys.argv[3])), SocksProxy.Handler)]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    log("ready")
    signal.pause()


if __name__ == "__main__":
    main()
