#!/usr/bin/env python3
"""A loopback update feed over TLS: the feed document, signed packages,
redirects, error statuses and stalled bodies.

Usage: update_feed.py --dir DIR --routes FILE

Makes a test CA (DIR/ca.pem) with a certificate for 127.0.0.1, and an
Ed25519 package key with openssl (DIR/package_key.pem); the key's raw public
half, base64, goes to DIR/public_key.txt. Listens on 127.0.0.1 on a free port
and prints "PORT <n>". Every GET is appended to DIR/requests.jsonl (path)
before it is answered.

Routes (JSON): {"/path": route}. A route has "status" (200), "location"
(a Location header; "{origin}" becomes https://127.0.0.1:<port> and
"{http}" http://127.0.0.1:<port>), a body ("body": text, or "body_size": n
bytes), "no_length" (no content-length), "stall_after": n (sends n bytes of
the body, then nothing more until the client gives up), or "feed": a list
of releases {"version", "packageType", "path", "notes", "size", "signature"}
served as {"releases": [...]} with "url" = origin + path, "signature" the
base64 Ed25519 signature of that route's body (of the route "sign" names
when given; "bad": of other bytes; any other text: as given), and "size" the body's length when true (omitted when
absent). Paths without a route answer 404.
"""
import argparse
import base64
import json
import os
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosted_portal"))
from hosted_portal import make_certificates  # noqa: E402


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, check=True, capture_output=True).stdout


def make_package_key(folder):
    key = os.path.join(folder, "package_key.pem")
    openssl("genpkey", "-algorithm", "ed25519", "-out", key)
    der = openssl("pkey", "-in", key, "-pubout", "-outform", "DER")
    with open(os.path.join(folder, "public_key.txt"), "w") as f:
        f.write(base64.b64encode(der[-32:]).decode() + "\n")
    return key


def body_of(route):
    if "body_size" in route:
        return bytes((i * 7 + 3) % 251 for i in range(route["body_size"]))
    return route.get("body", "").encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    routes = {}
    key = ""
    origin = ""
    log_path = ""
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def sign(self, data):
        # openssl signs no empty input; such a body is refused for its size anyway.
        data = data or b"empty"
        with self.log_lock:
            path = os.path.join(os.path.dirname(self.key), "to_sign.bin")
            with open(path, "wb") as f:
                f.write(data)
            return base64.b64encode(openssl("pkeyutl", "-sign", "-inkey", self.key, "-rawin", "-in", path)).decode()

    def feed(self, releases):
        out = []
        for release in releases:
            target = self.routes.get(release.get("sign", release.get("path", "")), {})
            package = body_of(target)
            entry = {k: v for k, v in release.items() if k not in ("path", "sign", "size", "signature")}
            entry["url"] = self.origin + release.get("path", "")
            signature = release.get("signature", "good")
            if signature == "good":
                signature = self.sign(package)
            elif signature == "bad":
                signature = self.sign(package + b"tampered")
            entry["signature"] = signature
            if release.get("size") is True:
                entry["size"] = len(package)
            elif "size" in release:
                entry["size"] = release["size"]
            out.append(entry)
        return json.dumps({"releases": out}).encode()

    def do_GET(self):
        with self.log_lock, open(self.log_path, "a") as f:
            f.write(json.dumps({"method": "GET", "path": self.path}) + "\n")
        route = self.routes.get(self.path)
        if route is None:
            route = {"status": 404, "body": "not found"}
        payload = self.feed(route["feed"]) if "feed" in route else body_of(route)
        self.send_response(route.get("status", 200))
        if "location" in route:
            location = route["location"].replace("{origin}", self.origin)
            self.send_header("location", location.replace("{http}", self.origin.replace("https:", "http:")))
        if route.get("no_length"):
            # The end of the body is the end of the connection.
            self.send_header("connection", "close")
            self.close_connection = True
        else:
            self.send_header("content-length", str(len(payload)))
        self.send_header("content-type", "application/json" if "feed" in route else "application/octet-stream")
        self.end_headers()
        try:
            if "stall_after" in route:
                self.wfile.write(payload[:route["stall_after"]])
                self.wfile.flush()
                # Nothing more: the client's silence limit ends the download.
                while True:
                    time.sleep(3600)
            self.wfile.write(payload)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client gave up reading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--routes", required=True)
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    pem, key = make_certificates(args.dir, "127.0.0.1")
    Handler.key = make_package_key(args.dir)
    with open(args.routes) as f:
        Handler.routes = json.load(f)
    Handler.log_path = os.path.join(args.dir, "requests.jsonl")
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    Handler.origin = "https://127.0.0.1:%d" % server.server_address[1]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    # Ends with its parent: the test closes stdin or kills the process.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
