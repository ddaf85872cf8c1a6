#!/usr/bin/env python3
"""An HTTP(S) server on 127.0.0.1 for the HTTP tests, from the standard library.

Prints "PORT <n>" once it listens. With --log every request is appended as
"<method> <path> <body>", every failed TLS handshake as "TLS-FAIL", and every
connection that ended without a request as "NO-REQUEST".

Paths:
  /hello                  200 "hello"
  /status/<n>[?reason=r]  status n with body "status <n>"; an empty reason when given empty
  /bytes/<n>[?pause=ms]   n bytes of a repeating pattern, written in 64 KiB pieces, each followed
                          by a pause of ms milliseconds when given
  /chunked/<n>            the same bytes in 64 KiB chunks, no length declared; "endless" never ends
  /untilclose/<n>         the same bytes with neither length nor chunks, ended by closing; "endless" too
  /slow                   announces 1000000 bytes, sends 10 every 50 ms
  /redirect?to=<url>      302 to url
  /close                  closes the connection before any status line
  /headers                the request headers as "name: value" lines, names in lower case
  /login/<case>           the canned login answers below; /login/agent answers with the User-Agent as session
"""
import argparse
import http.server
import json
import ssl
import sys
import threading
import time
import urllib.parse

LOGIN = {
    "ok": (200, json.dumps({"session": {"key": "S3"}, "playdata": {"characters": [{"name": "Ann"}],
                                                                   "worlds": [{"id": 1}]}})),
    "stringsession": (200, json.dumps({"session": "abc", "playdata": {"characters": [], "worlds": []}})),
    "errorcode": (200, json.dumps({"errorCode": 3})),
    "hugecode": (200, '{"errorCode": 3e41}'),
    "notjson": (200, "this is not json"),
    "unavailable": (503, "busy"),
}

log_lock = threading.Lock()


def log(line):
    if not ARGS.log:
        return
    with log_lock, open(ARGS.log, "a", encoding="latin-1") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            try:
                self.request.do_handshake()
            except (ssl.SSLError, OSError):
                log("TLS-FAIL")
                raise
        super().setup()

    def handle(self):
        self.requests_seen = 0
        super().handle()
        if self.requests_seen == 0:
            log("NO-REQUEST")

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=(), reason=None):
        if isinstance(body, str):
            body = body.encode("latin-1")
        if reason is None:
            self.send_response(status)
        else:
            self.log_request(status)
            self.send_response_only(status, reason)
            self.send_header("Date", self.date_time_string())
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self, body):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        self.requests_seen += 1
        log(f"{self.command} {self.path} {body.decode('latin-1')}")
        parts = url.path.strip("/").split("/")
        if url.path == "/hello":
            self.reply(200, "hello")
        elif parts[0] == "status":
            reason = query["reason"][0] if "reason" in query else None
            self.reply(int(parts[1]), f"status {parts[1]}", reason=reason)
        elif parts[0] == "bytes":
            self.send_bytes(int(parts[1]), int(query["pause"][0]) / 1000 if "pause" in query else 0)
        elif parts[0] in ("chunked", "untilclose"):
            self.send_unannounced(parts[1], parts[0] == "chunked")
        elif url.path == "/slow":
            self.send_slowly()
        elif url.path == "/close":
            self.close_connection = True
        elif url.path == "/redirect":
            self.reply(302, "", [("Location", query["to"][0])])
        elif url.path == "/headers":
            lines = "".join(f"{k.lower()}: {v}\n" for k, v in self.headers.items())
            self.reply(200, lines)
        elif url.path == "/login/agent":
            text = json.dumps({"session": self.headers.get("User-Agent", ""),
                               "playdata": {"characters": [], "worlds": []}})
            self.reply(200, text, [("Content-Type", "application/json")])
        elif parts[0] == "login" and len(parts) > 1 and parts[1] in LOGIN:
            status, text = LOGIN[parts[1]]
            self.reply(status, text, [("Content-Type", "application/json")])
        else:
            self.reply(404, "missing")

    def send_bytes(self, count, pause=0):
        self.send_response(200)
        self.send_header("Content-Length", str(count))
        self.end_headers()
        piece = bytes(range(256)) * 256
        while count > 0:
            step = min(count, len(piece))
            self.wfile.write(piece[:step])
            count -= step
            if pause:
                self.wfile.flush()
                time.sleep(pause)

    def send_unannounced(self, count, chunked):
        endless = count == "endless"
        count = 0 if endless else int(count)
        self.send_response(200)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        piece = bytes(range(256)) * 256
        try:
            while endless or count > 0:
                step = len(piece) if endless else min(count, len(piece))
                data = piece[:step]
                self.wfile.write(b"%x\r\n%s\r\n" % (step, data) if chunked else data)
                count -= step
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass
        self.close_connection = True

    def send_slowly(self):
        self.send_response(200)
        self.send_header("Content-Length", "1000000")
        self.end_headers()
        deadline = time.monotonic() + 20
        try:
            while time.monotonic() < deadline:
                self.wfile.write(b"0123456789")
                self.wfile.flush()
                time.sleep(0.05)
        except OSError:
            pass
        self.close_connection = True

    def do_GET(self):
        self.handle_any(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.handle_any(self.rfile.read(length))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--log")
    ARGS = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if ARGS.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.cert, ARGS.key)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
