#!/usr/bin/python3
"""The storage tests' go-between: an HTTP server on 127.0.0.1 that relays every request to
an S3-compatible server (moto_server) and answers as a test's rules say. The rules are a
JSON file, read again on every request (a test changes them between publishes):

    {"rules": [{"method": "PUT", "path": "files\\\\.xml$", "query": "", "status": 412,
                "forward": false, "times": 1}],
     "hold_writes_after": 3,
     "serialise": "files\\\\.xml$"}

- a rule matches a request by method and by regular expressions searched in the path and
  the query; it answers with status (an S3 error body) `times` times (-1: always), after
  relaying the request first when "forward" is true (the service stored it; the answer is
  lost or changed on the way);
- "hold_writes_after" N: the first N writes (PUT, POST, DELETE) are relayed, every later one
  is held until the proxy ends (a publisher killed between two writes);
- "serialise" P: writes whose path matches P wait until two of them are there, and are
  then relayed one after the other (two publishers switching at the same moment).

Every request is one line of the log: "METHOD PATH?QUERY STATUS", or "held METHOD PATH".

usage: storage-faults.py LOG PORT UPSTREAM_PORT RULES   (stopped by SIGTERM)
"""
import http.client
import http.server
import json
import re
import signal
import socketserver
import sys
import threading

LOG, PORT, UPSTREAM, RULES = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
LOCK = threading.Lock()
USED = {}          # rule index -> times answered, for the rules text it was counted under
RULES_TEXT = [""]
WRITES = [0]
GATE = threading.Condition(LOCK)
WAITING = [0]
RELAY_TURN = threading.Lock()


def log(line):
    with open(LOG, "a") as out:
        out.write(line + "\n")


def load_rules():
    try:
        with open(RULES) as f:
            text = f.read()
    except OSError:
        text = ""
    if text != RULES_TEXT[0]:
        RULES_TEXT[0] = text
        USED.clear()
        WRITES[0] = 0
    return json.loads(text) if text.strip() else {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def relay(self, body):
        upstream = http.client.HTTPConnection("127.0.0.1", UPSTREAM, timeout=120)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("connection", "expect")}
        upstream.request(self.command, self.path, body=body, headers=headers)
        answer = upstream.getresponse()
        data = answer.read()
        upstream.close()
        return answer.status, answer.getheaders(), data

    def answer(self, status, headers, data):
        self.send_response(status)
        length = str(len(data))
        for name, value in headers:
            if name.lower() == "content-length" and self.command == "HEAD":
                length = value  # the object's, for an answer without a body
            elif name.lower() not in ("content-length", "transfer-encoding", "connection", "date", "server"):
                self.send_header(name, value)
        self.send_header("Content-Length", length)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def handle_any(self):
        if self.headers.get("Expect", "").lower() == "100-continue":
            self.send_response_only(100)
            self.end_headers()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        path, _, query = self.path.partition("?")
        write = self.command in ("PUT", "POST", "DELETE")
        with LOCK:
            config = load_rules()
            rule = None
            for index, candidate in enumerate(config.get("rules", [])):
                if candidate.get("method", self.command) != self.command:
                    continue
                if not re.search(candidate.get("path", ""), path) or not re.search(candidate.get("query", ""), query):
                    continue
                times = candidate.get("times", -1)
                if times != -1 and USED.get(index, 0) >= times:
                    continue
                USED[index] = USED.get(index, 0) + 1
                rule = candidate
                break
            hold = config.get("hold_writes_after")
            held = write and hold is not None and WRITES[0] >= hold
            if write and not held:
                WRITES[0] += 1
            serialise = config.get("serialise")
        if held:
            log("held %s %s" % (self.command, self.path))
            threading.Event().wait()
        serialised = write and serialise and re.search(serialise, path)
        if serialised:
            with GATE:
                WAITING[0] += 1
                GATE.notify_all()
                GATE.wait_for(lambda: WAITING[0] >= 2, timeout=60)
        with RELAY_TURN if serialised else NoLock():
            if rule is not None:
                if rule.get("forward"):
                    self.relay(body)
                status = rule["status"]
                data = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>Injected%d</Code>"
                        "<Message>answer of the test's rule</Message></Error>" % status).encode()
                log("%s %s %d" % (self.command, self.path, status))
                self.answer(status, [("Content-Type", "application/xml")], data)
                return
            status, headers, data = self.relay(body)
            log("%s %s %d" % (self.command, self.path, status))
            self.answer(status, headers, data)

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any


class NoLock:
    def __enter__(self):
        return self

    def __exit__(self, *args):
        return False


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", PORT), Handler)
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
