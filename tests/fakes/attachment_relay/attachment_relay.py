#!/usr/bin/env python3
"""A loopback attachment relay over TLS with the test CA made at start.

Usage: attachment_relay.py --dir DIR --api-key KEY

POST /api/upload takes the multipart form when X-Api-Key is KEY (401
otherwise), keeps the file part and answers {"getUrl": ORIGIN/o/<n>}.
GET /o/<n> serves the kept blob: this one origin stands for the relay and
its object storage. DIR/control.json, read per request, scripts it:
{"upload_status": 413, "get_origin": "https://elsewhere", "download_status":
404, "flip_byte": 30}. Every request goes to DIR/requests.jsonl with its
headers and the body's head and tail (latin-1). Prints "PORT <n>".
"""
import argparse
import hashlib
import json
import os
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosted_portal"))
from hosted_portal import make_certificates  # noqa: E402

LOCK = threading.Lock()
BLOBS = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def control(self):
        try:
            with open(os.path.join(self.server.dir, "control.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def answer(self, status, payload, content_type="application/json"):
        self.send_response(status)
        self.send_header("content-type", content_type)
        self.send_header("content-length", str(len(payload)))
        self.end_headers()
        try:
            self.wfile.write(payload)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def log(self, body, **extra):
        entry = {"method": self.command, "path": self.path,
                 "headers": {k.lower(): v for k, v in self.headers.items()},
                 "length": len(body), "head": body[:400].decode("latin-1"),
                 "tail": body[-200:].decode("latin-1"), "sha256": hashlib.sha256(body).hexdigest()}
        entry.update(extra)
        with LOCK, open(os.path.join(self.server.dir, "requests.jsonl"), "a") as f:
            f.write(json.dumps(entry) + "\n")

    def do_POST(self):
        length = int(self.headers.get("content-length") or 0)
        body = self.rfile.read(length) if length else b""
        control = self.control()
        self.log(body)
        if self.path != "/api/upload":
            return self.answer(404, b"{}")
        if self.headers.get("x-api-key") != self.server.api_key:
            return self.answer(401, b'{"error":"unauthorised"}')
        if "upload_status" in control:
            return self.answer(int(control["upload_status"]), b'{"error":"refused"}')
        boundary = self.headers.get("content-type", "").split("boundary=")[-1].encode()
        marker = b'filename="attachment.enc"\r\nContent-Type: application/octet-stream\r\n\r\n'
        start = body.find(marker)
        end = body.rfind(b"\r\n--" + boundary + b"--\r\n")
        if start < 0 or end < 0:
            return self.answer(400, b'{"error":"bad form"}')
        with LOCK:
            name = str(len(BLOBS) + 1)
            BLOBS[name] = body[start + len(marker):end]
        origin = control.get("get_origin", self.server.origin)
        self.answer(200, json.dumps({"getUrl": "%s/o/%s" % (origin, name)}).encode())

    def do_GET(self):
        control = self.control()
        self.log(b"")
        name = self.path.rsplit("/", 1)[-1]
        if "download_status" in control:
            return self.answer(int(control["download_status"]), b"")
        with LOCK:
            blob = BLOBS.get(name)
        if blob is None:
            return self.answer(404, b"")
        if "flip_byte" in control and len(blob) > int(control["flip_byte"]):
            at = int(control["flip_byte"])
            blob = blob[:at] + bytes([blob[at] ^ 1]) + blob[at + 1:]
        self.answer(200, blob, "application/octet-stream")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--api-key", required=True)
    args = parser.parse_args()
    pem, key = make_certificates(args.dir, "127.0.0.1")
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.dir = args.dir
    server.api_key = args.api_key
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.origin = "https://127.0.0.1:%d" % server.server_address[1]
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
