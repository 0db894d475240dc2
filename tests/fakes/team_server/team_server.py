#!/usr/bin/env python3
"""A loopback team chat server for the hosted messaging tests, over TLS.

Usage: team_server.py --dir DIR [--name 127.0.0.1] [--state FILE] [--routes FILE]

Uses the test CA of tests/fakes/hosted_portal (DIR/ca.pem). Serves the hosted
portal's team chat over HTTPS on a free port (printed as "PORT <n>") and its
realtime feed, "/realtime/v1/websocket", over wss on a second port written to
DIR/ws_port before that. Every request is appended to DIR/requests.jsonl
(method, path, headers, body) before it is answered; the feed logs "WS" (the handshake's path),
"FRAME" (each text frame read) and "WS-CLOSED".

State (a JSON file): {"conversations": [row, ...], "messages": {"<id>": [row]},
"token": "<realtime token>", "members": {"<member token>": "<extension id>"},
"files": {"<attachment id>": "<local file its download serves>"}}.
Routes override the state's answers exactly as in hosted_portal.py: {"GET
/realtime-token": {"status": 500, "json": ..., "body": ..., "delay_ms": n},
"WS": {"delay_ms": n}} ("sequence" answers its routes in turn; a step
{"pass": true} gives the state's own answer).
Test controls: POST /_realtime/drop closes every socket; POST /_realtime/push
with {"table": t} pushes one change of t, with {"frame": text} or
{"binary": text} sends that frame as it is.
A sent message's row names its sender ("senderDisplayName", "senderExtension")
as the "GET /directory" route lists them. Each write (a message, a
conversation, a read mark, a member change) pushes
postgres_changes of "rt_conversations". A conversation whose row gives no
"unread" counts, for each member, the others' messages after that member's
read mark.
"""
import argparse
import asyncio
import datetime
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

try:
    import websockets
except ImportError:  # a python3 other than Debian's, which holds python3-websockets
    sys.path.append("/usr/lib/python3/dist-packages")
    import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosted_portal"))
from hosted_portal import make_certificates  # noqa: E402


class Server:
    lock = threading.Lock()
    log_path = ""
    routes = {}
    turns = {}
    conversations = []
    messages = {}
    token = "rt-token"
    members = {}
    uploads = {}
    read_marks = {}
    next_id = 1
    loop = None
    sockets = set()
    base = ""

    @classmethod
    def log(cls, entry):
        with cls.lock, open(cls.log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    @classmethod
    def route(cls, key):
        route = cls.routes.get(key)
        if route is None:
            return None
        if "sequence" in route:
            with cls.lock:
                turn = cls.turns.get(key, 0)
                cls.turns[key] = turn + 1
            steps = route["sequence"]
            route = steps[min(turn, len(steps) - 1)]
        return route

    @classmethod
    def broadcast(cls, text, binary=False):
        async def send_all():
            for ws in list(cls.sockets):
                try:
                    await ws.send(text.encode() if binary else text)
                except websockets.ConnectionClosed:
                    pass
        if cls.loop:
            asyncio.run_coroutine_threadsafe(send_all(), cls.loop).result(10)

    @classmethod
    def push(cls, table):
        cls.broadcast(json.dumps({"topic": "realtime:any", "event": "postgres_changes", "ref": None,
                                  "payload": {"data": {"table": table, "type": "INSERT"}}}))

    @classmethod
    def drop(cls):
        async def close_all():
            for ws in list(cls.sockets):
                ws.transport.abort() if getattr(ws, "transport", None) else await ws.close()
        if cls.loop:
            asyncio.run_coroutine_threadsafe(close_all(), cls.loop).result(10)


def find_conversation(cid):
    for c in Server.conversations:
        if c.get("conversationId") == cid:
            return c
    return None


def sender_of(extension_id):
    """The portal names a message's sender as its directory lists them."""
    directory = (Server.routes.get("GET /directory") or {}).get("json") or {}
    for m in directory.get("members", []) if isinstance(directory, dict) else []:
        if isinstance(m, dict) and m.get("extensionId") == extension_id:
            named = {"senderDisplayName": m.get("displayName"), "senderExtension": m.get("extension")}
            return {k: v for k, v in named.items() if v}
    return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, payload):
        body = b"" if status == 204 else (payload if isinstance(payload, bytes) else json.dumps(payload).encode())
        self.send_response(status)
        if status != 204:
            self.send_header("content-type", "application/json")
            self.send_header("content-length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def handle_any(self):
        length = int(self.headers.get("content-length") or 0)
        raw = self.rfile.read(length) if length else b""
        entry = {"method": self.command, "path": self.path,
                 "headers": {k.lower(): v for k, v in self.headers.items()},
                 "body": raw.decode("utf-8", "replace")}
        # Logged before the answer, so the log keeps the order the client saw.
        if not self.path.startswith("/_realtime/"):
            Server.log(entry)
        route = Server.route("%s %s" % (self.command, self.path))
        try:
            if route is not None and not route.get("pass"):
                time.sleep(route.get("delay_ms", 0) / 1000.0)
                if "json" in route:
                    payload = json.dumps(route["json"]).encode()
                else:
                    payload = route.get("body", '{"ok": true}').encode()
                self.reply(route.get("status", 200), payload)
            else:
                status, payload = self.answer(raw)
                self.reply(status, payload)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def answer(self, raw):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = [urllib.parse.unquote(p) for p in url.path.split("/")[1:]]
        # Uploads carry the file itself, not JSON.
        if len(parts) == 2 and parts[0] == "upload" and self.command == "PUT":
            Server.uploads.setdefault(parts[1], {"meta": {}})["data"] = raw
            return 200, {"ok": True}
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            return 400, {"error": "bad json"}
        token = self.headers.get("x-bv-member-token", "")
        me = Server.members.get(token, "ext-me")
        known_member = token in Server.members
        method = self.command
        if parts == ["_realtime", "drop"]:
            Server.drop()
            return 200, {"ok": True}
        if parts == ["_realtime", "push"]:
            if "table" in body:
                Server.push(body["table"])
            else:
                Server.broadcast(body.get("frame", body.get("binary", "")), "binary" in body)
            return 200, {"ok": True}
        if parts == ["realtime-token"] and method == "GET":
            return 200, {"token": Server.token}
        if parts == ["conversations"] and method == "GET":
            # A known member sees the conversations they belong to (rows without participants are everyone's).
            with Server.lock:
                shown = []
                for c in Server.conversations:
                    if known_member and "participants" in c and me not in c["participants"]:
                        continue
                    if "unread" not in c:
                        mark = Server.read_marks.get((me, c.get("conversationId")), 0)
                        c = dict(c, unread=len([r for r in Server.messages.get(c.get("conversationId"), [])
                                                if r.get("sequence", 0) > mark and r.get("senderExtensionId") != me]))
                    shown.append(c)
            return 200, {"conversations": shown}
        if parts == ["conversations"] and method == "POST":
            members = sorted(set([me] + list(body.get("members", []))))
            with Server.lock:
                for c in Server.conversations:
                    if body.get("kind") == "team_direct" and c.get("kind") == "team_direct" and \
                            sorted(c.get("participants", [])) == members:
                        return 200, c
                c = {"conversationId": "c-%d" % Server.next_id, "kind": body.get("kind", "team_direct"),
                     "participants": members, "latestSequence": 0}
                if body.get("title"):
                    c["title"] = body["title"]
                Server.next_id += 1
                Server.conversations.append(c)
            Server.push("rt_conversations")
            return 201, c
        if len(parts) >= 3 and parts[0] == "conversations":
            cid, what = parts[1], parts[2]
            rows = Server.messages.setdefault(cid, [])
            if what == "messages" and method == "GET":
                after = int(query.get("afterSequence", ["0"])[0])
                limit = int(query.get("limit", ["200"])[0])
                page = [r for r in rows if r.get("sequence", 0) > after][:limit]
                return 200, {"messages": page}
            if what == "messages" and method == "POST":
                with Server.lock:
                    for r in rows:
                        if r.get("clientMessageId") == body.get("clientMessageId"):
                            return 200, r
                    sequence = max([r.get("sequence", 0) for r in rows] + [0]) + 1
                    row = {"sequence": sequence, "body": body.get("body", ""), "senderExtensionId": me,
                           **sender_of(me),
                           "clientMessageId": body.get("clientMessageId"),
                           "createdAt": datetime.datetime.now(datetime.timezone.utc).isoformat(),
                           "attachments": [{"attachmentId": a, **Server.uploads.get(a, {}).get("meta", {})}
                                           for a in body.get("attachments", [])]}
                    rows.append(row)
                    c = find_conversation(cid)
                    if c is not None:
                        c["latestSequence"] = sequence
                        c["lastMessage"] = {"body": row["body"], "type": "attachment" if row["attachments"] else "text"}
                Server.push("rt_conversations")
                return 201, row
            if what == "read" and method == "PUT":
                # Only a mark that moves is a change.
                with Server.lock:
                    mark = int((body or {}).get("sequence", 0))
                    moved = mark > Server.read_marks.get((me, cid), 0)
                    if moved:
                        Server.read_marks[(me, cid)] = mark
                if moved:
                    Server.push("rt_conversations")
                return 200, {"ok": True}
            if what == "participants":
                c = find_conversation(cid)
                if c is None:
                    return 404, {"error": "no such conversation"}
                with Server.lock:
                    if method == "POST":
                        c["participants"] = c.get("participants", []) + [
                            m for m in body.get("members", []) if m not in c.get("participants", [])]
                    elif method == "DELETE":
                        gone = parts[3] if len(parts) > 3 else me
                        c["participants"] = [p for p in c.get("participants", []) if p != gone]
                Server.push("rt_conversations")
                return 200, c
        if parts == ["attachments"] and method == "POST":
            with Server.lock:
                aid = "a-%d" % Server.next_id
                Server.next_id += 1
                Server.uploads[aid] = {"meta": {"filename": body.get("filename"), "contentType": body.get(
                    "contentType"), "byteSize": body.get("byteSize")}, "data": b""}
            return 201, {"attachmentId": aid, "uploadUrl": Server.base + "/upload/" + aid}
        if len(parts) == 3 and parts[0] == "attachments" and parts[2] == "url" and method == "GET":
            if parts[1] not in Server.uploads:
                return 404, {"error": "no such attachment"}
            return 200, {"url": Server.base + "/download/" + parts[1]}
        if len(parts) == 2 and parts[0] == "upload" and method == "PUT":
            Server.uploads.setdefault(parts[1], {"meta": {}})["data"] = raw
            return 200, {"ok": True}
        if len(parts) == 2 and parts[0] == "download" and method == "GET":
            return 200, Server.uploads.get(parts[1], {}).get("data", b"")
        return 404, {"error": "not found"}

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


async def realtime(ws, path=None):
    Server.log({"method": "WS-OPEN", "path": ws.path})
    Server.sockets.add(ws)
    try:
        async for frame in ws:
            if isinstance(frame, bytes):
                continue
            Server.log({"method": "FRAME", "path": ws.path, "body": frame})
            try:
                message = json.loads(frame)
            except ValueError:
                continue
            if isinstance(message, dict) and message.get("event") in ("phx_join", "heartbeat"):
                await ws.send(json.dumps({"topic": message.get("topic"), "event": "phx_reply",
                                          "ref": message.get("ref"), "payload": {"status": "ok", "response": {}}}))
    except websockets.ConnectionClosed:
        pass
    finally:
        Server.sockets.discard(ws)
        Server.log({"method": "WS-CLOSED", "path": ws.path})


async def handshake(path, headers):
    Server.log({"method": "WS", "path": path})
    route = Server.route("WS") or {}
    await asyncio.sleep(route.get("delay_ms", 0) / 1000.0)
    Server.log({"method": "WS-ANSWERED", "path": path})
    if not path.startswith("/realtime/v1/websocket?"):
        return 404, [], b"not found"
    return None


def run_realtime(pem, key, ready):
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    Server.loop = loop
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    server = loop.run_until_complete(websockets.serve(realtime, "127.0.0.1", 0, ssl=context,
                                                      process_request=handshake, ping_interval=None))
    ready.append(server.sockets[0].getsockname()[1])
    loop.run_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--name", default="127.0.0.1")
    parser.add_argument("--state")
    parser.add_argument("--routes")
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    pem, key = make_certificates(args.dir, args.name)
    if args.state:
        with open(args.state) as f:
            state = json.load(f)
        Server.conversations = state.get("conversations", [])
        Server.messages = state.get("messages", {})
        Server.token = state.get("token", Server.token)
        Server.members = state.get("members", {})
        for aid, path in state.get("files", {}).items():
            with open(path, "rb") as f:
                Server.uploads[aid] = {"meta": {}, "data": f.read()}
    if args.routes:
        with open(args.routes) as f:
            Server.routes = json.load(f)
    Server.log_path = os.path.join(args.dir, "requests.jsonl")
    ready = []
    threading.Thread(target=run_realtime, args=(pem, key, ready), daemon=True).start()
    while not ready:
        time.sleep(0.01)
    with open(os.path.join(args.dir, "ws_port"), "w") as f:
        f.write(str(ready[0]))
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    Server.base = "https://%s:%d" % (args.name, server.server_address[1])
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
