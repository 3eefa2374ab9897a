"""Every command code the running service serves has an entry in the command catalogue web/commands.json.

A code is served when it does not answer error 103. The probe carries the fields that get a request past
its group's first checks (a reader slot, a UDP channel, a CPU-card type) and nothing else, so a served
code either replies or closes the connection over its own missing fields; the probe then logs in again.
"""
import json

import websockets

from vorodor_service import REPO

CATALOGUE = json.loads((REPO / "web" / "commands.json").read_text(encoding="utf-8"))
PROBED = [*range(-2, 1300), 2**31 - 1, -2**31]
PROLOGUE = {"rfIdx": 0, "udpIdx": 0, "cpuId": 0}


class Prober:
    def __init__(self, service):
        self.service = service
        self.client = None

    def call(self, request):
        return self.client.call({"ack": "probe", **request})

    def connect(self):
        self.client = self.service.session()
        assert self.call({"code": 100, "rfIdx": 0, "devType": 2})["err"] == 0

    def served(self, code):
        if self.client is None:
            self.connect()
        if 700 <= code <= 798:
            # Codes of a closed channel answer 111 before the group looks at the code.
            assert self.call({"code": 700, "udpIdx": 0, "addr": "127.0.0.1", "port": 0, "broadcast": False})["retval"]
        try:
            return self.call({"code": code, **PROLOGUE})["err"] != 103
        except websockets.ConnectionClosed:
            self.client = None
            return True


def test_every_served_code_has_a_catalogue_entry(service):
    prober = Prober(service)
    served = {code for code in PROBED if prober.served(code)}
    assert {0, 1, 100, 117, 400, 700} <= served, "the probe does not see the codes every build serves"
    catalogued = {c["code"] for c in CATALOGUE["commands"]}
    assert sorted(served - catalogued) == []
