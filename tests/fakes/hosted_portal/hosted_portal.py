#!/usr/bin/env python3
"""A loopback stand-in for the provider's hosted portal API, over TLS.

Usage: hosted_portal.py --dir DIR [--name 127.0.0.1] [--routes FILE] [--port N]

Makes a test CA (DIR/ca.pem) and a server certificate for --name (an IP
address or a DNS name) with openssl (kept when DIR already holds them, so
that a restart on the same --port keeps its clients' trust), listens on
127.0.0.1 on a free port and
prints "PORT <n>" once it accepts connections. Each request is appended to
DIR/requests.jsonl (method, path, headers, body, and the monotonic time in
seconds it arrived at) before it is answered.

Routes (a JSON file): {"GET /contacts": {"status": 404, "body": "text",
"body_hex": "c328", "json": {...}, "body_size": n, "delay_ms": 0, "content_type": "...",
"headers": {"location": "..."}, "drop_after": n, "no_length": true}};
body_size answers n bytes of "x"; chunk_stall_ms sends half the body, waits,
then the rest; a file DIR/stall_open makes new connections wait 30 s before
the TLS handshake; drop_after closes the connection after n
bytes of the declared body; no_length sends no content-length. A route
{"sequence": [route, ...]} answers its routes in turn, the last one again
and again.
A request without a route answers 200 with {"ok": true}. "METHOD *" matches
every path of that method.
"""
import argparse
import ipaddress
import json
import os
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def make_certificates(folder, name):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, pem = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    if os.path.exists(pem) and os.path.exists(key):
        return pem, key  # a restart keeps the CA its clients trust
    ext = os.path.join(folder, "server.ext")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=Hosted portal test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=" + name)
    try:
        ipaddress.ip_address(name)
        san = "IP:" + name
    except ValueError:
        san = "DNS:" + name
    with open(ext, "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % san)
    run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem, "-days", "2",
        "-extfile", ext)
    return pem, key


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    routes = {}
    turns = {}
    log_path = ""
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def setup(self):
        # The handshake runs here, on the connection's own thread, so that a
        # stalled or failing client never holds up the next one.
        if os.path.exists(os.path.join(os.path.dirname(self.log_path), "stall_open")):
            time.sleep(30)
        self.request.do_handshake()
        super().setup()

    def handle_any(self):
        received = time.monotonic()
        length = int(self.headers.get("content-length") or 0)
        body = self.rfile.read(length) if length else b""
        key = "%s %s" % (self.command, self.path)
        if key not in self.routes:
            key = "%s *" % self.command
        route = self.routes.get(key) or {}
        if "sequence" in route:
            with self.log_lock:
                turn = self.turns.get(key, 0)
                self.turns[key] = turn + 1
            steps = route["sequence"]
            route = steps[min(turn, len(steps) - 1)]
        route = self.adjust(route, body)
        time.sleep(route.get("delay_ms", 0) / 1000.0)
        if "body_size" in route:
            payload = b"x" * route["body_size"]
        elif "body_hex" in route:
            payload = bytes.fromhex(route["body_hex"])
        elif "json" in route:
            payload = json.dumps(route["json"]).encode()
        elif "body" in route:
            payload = route["body"].encode()
        else:
            payload = b'{"ok": true}'
        # Logged before the reply, so that a client holding the reply finds
        # its request in the log.
        entry = {"method": self.command, "path": self.path,
                 "headers": {k.lower(): v for k, v in self.headers.items()},
                 "body": body.decode("utf-8", "replace"), "time": received}
        with self.log_lock, open(self.log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")
        status = route.get("status", 200)
        self.send_response(status)
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if status != 204:
            self.send_header("content-type", route.get("content_type", "application/json"))
            if not route.get("no_length"):
                self.send_header("content-length", str(len(payload)))
        self.end_headers()
        try:
            if status != 204:
                sent = payload[:route.get("drop_after", len(payload))]
                if "chunk_stall_ms" in route:
                    half = len(sent) // 2
                    self.wfile.write(sent[:half])
                    self.wfile.flush()
                    time.sleep(route["chunk_stall_ms"] / 1000.0)
                    sent = sent[half:]
                self.wfile.write(sent)
            self.wfile.flush()
            # Kept open, a cut body would only end at the client's time-out.
            if "drop_after" in route:
                self.close_connection = True
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client gave up reading (a size limit)

    def adjust(self, route, body):
        """The route to answer with, given the request body."""
        return route

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def main(handler=Handler):
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--name", default="127.0.0.1")
    parser.add_argument("--routes")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    pem, key = make_certificates(args.dir, args.name)
    if args.routes:
        with open(args.routes) as f:
            handler.routes = json.load(f)
    handler.log_path = os.path.join(args.dir, "requests.jsonl")
    server = ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print("PORT %d" % server.server_address[1], flush=True)
    # Ends with its parent: the test closes stdin or kills the process.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
