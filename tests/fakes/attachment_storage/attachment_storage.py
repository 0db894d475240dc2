#!/usr/bin/env python3
"""Plain-http object storage on 127.0.0.1 for attachment transfer tests.

Each request is scripted by its query:
  GET  /file?status=200&size=N&declared=M|none&stall_after=K&location=URL
  PUT  /upload?status=N
Every request (and a client closing a stalled body) is appended to
<dir>/requests.jsonl. Prints "PORT <n>" once listening; stops when stdin closes.
"""
import argparse
import hashlib
import json
import os
import select
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOCK = threading.Lock()


def record(directory, entry):
    with LOCK, open(os.path.join(directory, "requests.jsonl"), "a") as out:
        out.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def query(self):
        parts = urlsplit(self.path)
        return parts.path, {k: v[-1] for k, v in parse_qs(parts.query).items()}

    def do_GET(self):
        path, q = self.query()
        record(self.server.dir, {"method": "GET", "path": path, "query": q})
        status = int(q.get("status", "200"))
        size = int(q.get("size", "0"))
        declared = q.get("declared", str(size))
        stall_after = int(q["stall_after"]) if "stall_after" in q else None
        self.send_response(status)
        if "location" in q:
            self.send_header("Location", q["location"])
        if declared != "none":
            self.send_header("Content-Length", declared)
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        body = bytes(i % 251 for i in range(size))
        if stall_after is None:
            self.wfile.write(body)
            self.wfile.flush()
            if declared == "none":
                self.close_connection = True
            return
        self.wfile.write(body[:stall_after])
        self.wfile.flush()
        self.wait_for_close()

    def wait_for_close(self):
        # Holds the body open until the client gives up on it.
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 0.05)
            if readable:
                try:
                    if not self.connection.recv(4096):
                        break
                except OSError:
                    break
        record(self.server.dir, {"event": "closed", "path": urlsplit(self.path).path})
        self.close_connection = True

    def do_PUT(self):
        path, q = self.query()
        length = int(self.headers.get("Content-Length", "0"))
        received = b""
        while len(received) < length:
            chunk = self.rfile.read(min(65536, length - len(received)))
            if not chunk:
                break
            received += chunk
        headers = {k.lower(): v for k, v in self.headers.items()}
        record(self.server.dir, {"method": "PUT", "path": path, "query": q, "headers": headers,
                                 "length": len(received), "sha256": hashlib.sha256(received).hexdigest()})
        status = int(q.get("status", "200"))
        reply = b"{}"
        self.send_response(status)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.dir = args.dir
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
