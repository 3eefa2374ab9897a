"""A KS reader of vorodor-sim (the Linux build's) reached by vorodor.exe as COM1: Wine's port table maps
COM1 to a fixed link (scripts/test-windows.sh sets it up), which this test points at the emulator's
pseudo-terminal. Opening, the version, a card event and a Mifare Classic read go over that line."""
import json
import os
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
SIM = Path(os.environ.get("VORODOR_LINUX_BUILD_DIR", REPO / "build")) / "vorodor-sim"
COM1_LINK = os.environ.get("VORODOR_COM1_LINK")
KS_READER = 2
UID = "01020304"
BLOCK4 = "44" * 16
TRANSPORT_KEY = "FFFFFFFFFFFF"
DONE = {"err": 0, "msg": "完成"}


@pytest.fixture
def ks_on_com1(tmp_path):
    if not COM1_LINK:
        pytest.skip("COM1 is mapped by scripts/test-windows.sh")
    assert SIM.exists(), "build the Linux vorodor-sim target first"
    scenario = tmp_path / "scenario.json"
    scenario.write_text(json.dumps({"cards": [{"type": "mifare1k", "uid": UID,
                                                "blocks": [{"block": 4, "data": BLOCK4}]}]}))
    sim = subprocess.Popen([str(SIM), "--reader", "ks", "--scenario", str(scenario)],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    terminal = sim.stdout.readline().strip()
    assert terminal.startswith("/dev/pts/"), sim.stderr.read()
    link = Path(COM1_LINK)
    link.unlink(missing_ok=True)
    link.symlink_to(terminal)
    yield sim
    link.unlink(missing_ok=True)
    sim.terminate()
    sim.wait(timeout=5)


def test_ks_reader_on_com1_opens_reports_a_card_and_reads_a_sector(make_service, ks_on_com1):
    client = make_service().session()

    def ok(code, **fields):
        reply = client.call({"ack": str(code), "code": code, "rfIdx": 0, **fields})
        assert reply["err"] == 0, reply
        return reply

    try:
        ok(100, devType=KS_READER)
        assert ok(103, devType=KS_READER, addr="COM1")["retval"] is True
        assert ok(105, open=True)["retval"] == 1
        assert ok(101)["retval"] == KS_READER
        version = ok(108)
        assert version["retval"] is True and version["ver"]
        ok(113, enable=True, limit=0)
        assert ok(117, ms=10, evt=True) == {"ack": "117", **DONE}
        assert client.recv(timeout=10) == {"evt": 117, "retval": [{"rf_type": 1, "uid": UID, "atqa": 4, "sak": 8}]}
        assert ok(119) == {"ack": "119", **DONE}
        assert ok(205)["uid"] == UID
        sector1 = ok(207, reSelect=False, sector=1, pos=0, num=0, pwd=TRANSPORT_KEY, keyB=False, fill=False)
        assert sector1["retval"] == 64
        assert sector1["data"][:32] == BLOCK4 and sector1["data"][32:96] == "00" * 32
    finally:
        client.close()
