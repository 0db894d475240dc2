#!/usr/bin/env python3
"""A loopback stand-in for a web messaging service (the messaging API and a
customer-hosted web service), over TLS.

Usage: web_messaging.py --dir DIR [--name 127.0.0.1] [--routes FILE] [--port N]

The hosted portal fake's server under another name: its test CA in
DIR/ca.pem, "PORT <n>" once it listens, scripted replies per route (status,
json, body or body_hex, body_size, delay_ms, chunk_stall_ms, headers,
drop_after, no_length, sequence), DIR/stall_open to stall new connections
before their handshake, and every request appended to DIR/requests.jsonl.

Besides, as a service does:
- in a scripted "json" reply, a text "$body.NAME" becomes the request body's
  member NAME (a submit answers with the clientId it was sent), "$uuid" a
  new id, and "$media" the kept uploads that the body's `attachments` name;
- unscripted, POST .../attachments keeps the upload's Base64 `data` and
  answers {"attachment": {id, name, contentType, byteSize}};
  GET .../attachments/ID of a kept upload answers {"attachment": {id,
  byteSize, url}}, and GET /files/ID, that url, answers its bytes.
"""
import base64
import json
import os
import sys
import threading
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosted_portal"))

import hosted_portal  # noqa: E402


class Handler(hosted_portal.Handler):
    uploads = {}
    uploads_lock = threading.Lock()

    def substituted(self, value, request):
        if isinstance(value, dict):
            return {k: self.substituted(v, request) for k, v in value.items()}
        if isinstance(value, list):
            return [self.substituted(v, request) for v in value]
        if value == "$uuid":
            return str(uuid.uuid4())
        if value == "$media":
            ids = request.get("attachments") if isinstance(request, dict) else None
            with self.uploads_lock:
                return [self.uploads[i][0] for i in ids or [] if i in self.uploads]
        if isinstance(value, str) and value.startswith("$body.") and isinstance(request, dict):
            return request.get(value[len("$body."):])
        return value

    def adjust(self, route, body):
        try:
            request = json.loads(body.decode("utf-8")) if body else None
        except ValueError:
            request = None
        if route:
            if "json" in route:
                route = dict(route, json=self.substituted(route["json"], request))
            return route
        path = self.path.split("?")[0]
        if self.command == "POST" and path.endswith("/attachments") and isinstance(request, dict):
            try:
                data = base64.b64decode(request.get("data", ""), validate=True)
            except ValueError:
                return {"status": 400, "json": {"error": "Invalid attachment data"}}
            kept = {"id": str(uuid.uuid4()), "name": request.get("name"),
                    "contentType": request.get("contentType"), "byteSize": len(data)}
            with self.uploads_lock:
                self.uploads[kept["id"]] = (kept, data)
            return {"json": {"attachment": kept}}
        head, _, last = path.rpartition("/")
        with self.uploads_lock:
            found = self.uploads.get(last)
        if self.command == "GET" and found and head.endswith("/attachments"):
            url = "https://%s/files/%s" % (self.headers.get("host"), last)
            return {"json": {"attachment": {"id": last, "byteSize": found[0]["byteSize"], "url": url}}}
        if self.command == "GET" and found and head == "/files":
            return {"body_hex": found[1].hex(), "content_type": found[0]["contentType"] or "application/octet-stream"}
        return route


if __name__ == "__main__":
    hosted_portal.main(Handler)
