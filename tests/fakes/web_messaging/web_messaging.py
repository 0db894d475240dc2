#!/usr/bin/env python3
"""A loopback stand-in for a web messaging service (the messaging API and a
customer-hosted web service), over TLS.

Usage: web_messaging.py --dir DIR [--name 127.0.0.1] [--routes FILE]

The hosted portal fake's server under another name: its test CA in
DIR/ca.pem, "PORT <n>" once it listens, scripted replies per route (status,
json, body or body_hex, body_size, delay_ms, chunk_stall_ms, headers,
drop_after, no_length, sequence), DIR/stall_open to stall new connections
before their handshake, and every request appended to DIR/requests.jsonl
after it was answered.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosted_portal"))

import hosted_portal  # noqa: E402

if __name__ == "__main__":
    hosted_portal.main()
