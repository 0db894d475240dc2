#!/usr/bin/env python3
"""A loopback HTTPS form gateway for SMS, for the UI's tests.

Usage: sms_gateway.py --dir DIR [--name 127.0.0.1] [--routes FILE]

The hosted portal fake's server under another name: its test CA in
DIR/ca.pem, "PORT <n>" once it listens, scripted replies per route (status,
body or body_hex, body_size, delay_ms, headers, sequence) and every request
with its form body appended to DIR/requests.jsonl after it was answered.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosted_portal"))

import hosted_portal  # noqa: E402

if __name__ == "__main__":
    hosted_portal.main()
