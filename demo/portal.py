#!/usr/bin/env python3
"""The demo provider's portal: signs the demo user in and answers the
program's later portal requests the way a provider's portal does.

Usage: portal.py --dir DIR --provider FILE

FILE (JSON, written by demo.py) holds "providerId", "password",
"registrar" ("127.0.0.1:port") and "account" ({"user", "password"}).
The TLS server and the request log are those of the tests' portal
stand-in (tests/fakes/hosted_portal); its certificate is the demo's own
(make_certificates below).
"""
import argparse
import json
import os
import subprocess
import sys
import time
import uuid

sys.dont_write_bytecode = True  # nothing written into the checkout
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fakes", "hosted_portal"))
import hosted_portal  # noqa: E402

# The published settings' version: a refresh asks whether a newer one exists.
VERSION = 1


class DemoPortal(hosted_portal.Handler):
    provider = {}

    def adjust(self, route, body):
        try:
            request = json.loads(body or b"{}")
        except ValueError:
            request = {}
        if not isinstance(request, dict):
            request = {}
        function = self.path.rsplit("/", 1)[-1] if self.path.startswith("/parse/functions/") else ""
        if function == "autoProvisioning":
            return {"json": self.provisioning(request)}
        if function == "addBrevantuser":
            # A stored observation: the program marks it sent and never sends it again.
            return {"json": {"result": {"objectId": uuid.uuid4().hex[:10]}}}
        if function == "getBrevantAppearance":
            return {"json": {"result": {"providerId": request.get("providerId", ""), "version": VERSION,
                                        "mode": "system", "allowOverride": True}}}
        if function == "getBrevantContactTabs":
            return {"json": {"result": {"providerId": request.get("providerId", "")}}}
        return {"status": 404, "json": {"code": 141, "error": "Unknown function"}}

    def provisioning(self, request):
        operator = self.provider["providerId"]
        if request.get("settingsOnly") is True:
            # The periodic refresh: nothing newer has been published.
            if request.get("username") != operator:
                return {"result": {"operatorcode": ""}}
            return {"result": {"operatorcode": operator, "settingsOnly": True, "version": VERSION,
                               "settings": {"provisioning": {}, "miscellaneous": {}}}}
        if request.get("username") != operator or request.get("password") != self.provider["password"]:
            return {"result": {"operatorcode": operator, "settings": {
                "miscellaneous": {"autoprov": "Enabled"},
                "provisioning": {"provisioning_errmsg": "The provider ID or password is not right."}}}}
        # The demo's answerer greets each new sign-in once it has registered.
        with open(os.path.join(os.path.dirname(self.log_path), "signins"), "a") as f:
            f.write("%f\n" % time.time())
        account = self.provider["account"]
        return {"result": {"operatorcode": operator, "version": VERSION, "settings": {
            "miscellaneous": {"autoprov": "Enabled"},
            "provisioning": {
                "providername": "Demo provider", "transport": "udp", "impresenceenabled": True,
                "externalsip": [{"sipusername": account["user"], "sippassword": account["password"],
                                 "domain": self.provider["registrar"]}]}}}}


def make_certificates(folder):
    """DIR/ca.pem and the portal's certificate for 127.0.0.1. The program
    trusts this CA, so it may vouch for 127.0.0.1 alone (a critical name
    constraint), and its key is removed once the portal's certificate is
    signed: nothing else can ever be signed by it."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, pem, ext = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem", "server.ext"))
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    try:
        run("req", "-x509", *ec, "-keyout", ca_key, "-out", ca_pem, "-days", "2", "-subj", "/CN=Demo provider CA",
            "-addext", "basicConstraints=critical,CA:TRUE,pathlen:0",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-addext", "nameConstraints=critical,permitted;IP:127.0.0.1/255.255.255.255")
        run("req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=Demo portal")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n")
        run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-set_serial", "1", "-out", pem,
            "-days", "2", "-extfile", ext)
    finally:
        for name in (ca_key, csr, ext):
            if os.path.exists(name):
                os.remove(name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--provider", required=True)
    args, rest = parser.parse_known_args()
    os.makedirs(args.dir, exist_ok=True)
    if not os.path.exists(os.path.join(args.dir, "server.pem")):
        make_certificates(args.dir)  # the stand-in keeps what is there
    with open(args.provider) as f:
        DemoPortal.provider = json.load(f)
    sys.argv = [sys.argv[0], "--dir", args.dir] + rest
    hosted_portal.main(DemoPortal)


if __name__ == "__main__":
    main()
