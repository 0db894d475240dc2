#!/usr/bin/env python3
"""The demo provider's portal: signs the demo user in and answers the
program's later portal requests the way a provider's portal does.

Usage: portal.py --dir DIR --provider FILE

FILE (JSON, written by demo.py) holds "providerId", "password",
"registrar" ("127.0.0.1:port") and "account" ({"user", "password"}).
The TLS server, its certificate and the request log are those of the
tests' portal stand-in (tests/fakes/hosted_portal).
"""
import argparse
import json
import os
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--provider", required=True)
    args, rest = parser.parse_known_args()
    with open(args.provider) as f:
        DemoPortal.provider = json.load(f)
    sys.argv = [sys.argv[0], "--dir", args.dir] + rest
    hosted_portal.main(DemoPortal)


if __name__ == "__main__":
    main()
