"""RF readers through the running service: serial readers of vorodor-sim on pseudo-terminals, USB readers
of the preloaded stand-ins, the device commands and the card-detect loop."""
import json
import os
import subprocess
import time
from pathlib import Path

import pytest

from vorodor_service import BUILD

SIM_USB = BUILD / "libvorodor-sim-usb.so"
SIM = BUILD / "vorodor-sim"

SCENARIO = {"cards": [
    {"type": "mifare1k", "uid": "01020304", "present": False},
    {"type": "ntag215", "uid": "04A1B2C3D4E5F6", "present": False},
]}
TAG0 = {"rf_type": 1, "uid": "01020304", "atqa": 4, "sak": 8}
# The PV-family readers (PV HID, KS) answer only cascade level 1 of a longer UID.
PV_TAG1 = {"rf_type": 1, "uid": "8804A1B2", "atqa": 0x44, "sak": 0}
FULL_TAG1 = {"rf_type": 1, "uid": "04A1B2C3D4E5F6", "atqa": 0x44, "sak": 0}
DONE = {"err": 0, "msg": "完成"}


def write_scenario(tmp_path, scenario=SCENARIO):
    path = tmp_path / "scenario.json"
    path.write_text(json.dumps(scenario))
    return path


def call(client, code, **fields):
    fields.setdefault("rfIdx", 0)
    return client.call({"ack": str(code), "code": code, **fields})


def ok(client, code, **fields):
    reply = call(client, code, **fields)
    assert reply["err"] == 0, reply
    return reply


def event(*tags):
    return {"evt": 117, "retval": list(tags)}


def expect_quiet(client, seconds=0.15):
    """No frame arrives within the time."""
    try:
        frame = client.recv(timeout=seconds)
    except TimeoutError:
        return
    raise AssertionError(f"unexpected frame {frame!r}")


def poll_until(client, expected, slot=0):
    """Polls once (code 116) until the tags expected come: control lines reach the emulator on their own
    thread."""
    wait_until(lambda: ok(client, 116, rfIdx=slot)["retval"] == expected)


def thread_count(service):
    return len(os.listdir(f"/proc/{service.proc.pid}/task"))


def wait_until(condition, timeout=3.0):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.02)


class SimReader:
    """build/vorodor-sim serving a KS or TD reader on a pseudo-terminal."""

    def __init__(self, kind, scenario_path):
        self.proc = subprocess.Popen([str(SIM), "--reader", kind, "--scenario", str(scenario_path)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        self.path = self.proc.stdout.readline().strip()
        assert self.path.startswith("/dev/pts/"), self.proc.stderr.read()

    def control(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        assert self.proc.stdout.readline().strip() == "ok " + line

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=5)


@pytest.fixture
def sim_reader(tmp_path):
    assert SIM.exists(), "build the vorodor-sim target"
    started = []

    def start(kind):
        reader = SimReader(kind, write_scenario(tmp_path))
        started.append(reader)
        return reader

    yield start
    for reader in started:
        reader.stop()


class UsbService:
    """A service with emulated USB readers preloaded and their control FIFO."""

    def __init__(self, make_service, tmp_path, devices):
        assert SIM_USB.exists(), "build the vorodor-sim-usb target"
        self.fifo = tmp_path / f"control-{devices.replace(',', '-')}.fifo"
        self.service = make_service(env={
            "LD_PRELOAD": str(SIM_USB),
            "VORODOR_SIM_DEVICES": devices,
            "VORODOR_SIM_SCENARIO": str(write_scenario(tmp_path)),
            "VORODOR_SIM_CONTROL": str(self.fifo),
        })

    def control(self, line):
        with open(self.fifo, "w") as fifo:
            fifo.write(line + "\n")


@pytest.fixture
def usb(make_service, tmp_path):
    return lambda devices: UsbService(make_service, tmp_path, devices)


@pytest.fixture
def pv(usb):
    """A service with the PV HID reader and a logged-in client whose slot 0 has it open and polling Type A."""
    emulated = usb("4")
    client = emulated.service.session()
    ok(client, 100, devType=4)
    assert ok(client, 105, open=True)["retval"] == 1
    ok(client, 113, enable=True, limit=0)
    yield emulated, client
    client.close()


@pytest.mark.parametrize("kind, dev_type, tag1", [("ks", 2, PV_TAG1), ("td", 5, FULL_TAG1)])
def test_serial_reader_on_a_pseudo_terminal(service, sim_reader, kind, dev_type, tag1):
    reader = sim_reader(kind)
    client = service.session()
    try:
        ok(client, 100, devType=dev_type)
        assert ok(client, 103, devType=dev_type, addr=reader.path)["retval"] is True
        assert ok(client, 105, open=True)["retval"] == 1
        assert ok(client, 101)["retval"] == dev_type
        assert ok(client, 108)["retval"] is True
        ok(client, 113, enable=True, limit=0)
        assert ok(client, 117, ms=10, evt=True) == {"ack": "117", **DONE}
        reader.control("place 1")
        assert client.recv() == event(tag1)
        reader.control("place 0")
        assert client.recv() == event(TAG0)

        # Unplugged while the loop polls: no tags, no hang, and the session keeps working.
        reader.stop()
        expect_quiet(client, 0.3)
        assert ok(client, 119) == {"ack": "119", **DONE}
        assert ok(client, 101)["retval"] == dev_type
    finally:
        client.close()


@pytest.mark.parametrize("dev_type, tag1", [(1, FULL_TAG1), (3, FULL_TAG1), (4, PV_TAG1), (6, PV_TAG1)])
def test_usb_reader_found_by_automatic_search(usb, dev_type, tag1):
    emulated = usb(str(dev_type))
    emulated.control("place 1")
    client = emulated.service.session()
    try:
        ok(client, 100, devType=0)
        assert ok(client, 101)["retval"] == 3
        assert ok(client, 105, open=True)["retval"] == 1
        assert ok(client, 101)["retval"] == dev_type
        ok(client, 113, enable=True, limit=0)
        poll_until(client, [tag1])
    finally:
        client.close()


def test_usb_readers_of_every_type_side_by_side(usb):
    emulated = usb("1,3,4,6")
    emulated.control("place 0")
    client = emulated.service.session()
    try:
        for slot, dev_type in enumerate((1, 3, 4, 6)):
            ok(client, 100, rfIdx=slot, devType=dev_type)
            assert ok(client, 105, rfIdx=slot, open=False)["retval"] == 1
            ok(client, 113, rfIdx=slot, enable=True, limit=0)
            poll_until(client, [TAG0], slot)
            assert ok(client, 111, rfIdx=slot, ms=30)["retval"] is True
    finally:
        client.close()


def test_event_mode_fix_idle_and_a_second_card(pv):
    emulated, client = pv
    assert ok(client, 117, ms=5, evt=True, fixIdle=True) == {"ack": "117", **DONE}
    expect_quiet(client)
    emulated.control("place 0")
    assert client.recv() == event(TAG0)
    # Left on the reader: no further event.
    expect_quiet(client, 0.3)
    # A second card beside the first: an event listing only it.
    emulated.control("place 1")
    assert client.recv() == event(PV_TAG1)
    # After polls with no card, the first card is new again.
    emulated.control("remove 0")
    expect_quiet(client)
    emulated.control("place 0")
    assert client.recv() == event(TAG0)
    ok(client, 119)
    expect_quiet(client)


def test_pause_holds_the_loop_until_resumed_or_stopped(pv):
    emulated, client = pv
    ok(client, 117, ms=5, evt=True, pause=True)
    emulated.control("place 0")
    assert client.recv() == event(TAG0)
    # Paused: a card re-entering the field is not seen.
    emulated.control("remove 0")
    emulated.control("place 0")
    expect_quiet(client, 0.3)
    # The resumed loop may report before the reply to 120 goes out: both come, in either order.
    client.send({"ack": "120", "code": 120, "rfIdx": 0})
    frames = [client.recv(), client.recv()]
    assert {"ack": "120", **DONE} in frames and event(TAG0) in frames
    # Paused again after that report; a stop ends it.
    emulated.control("remove 0")
    emulated.control("place 0")
    assert ok(client, 119) == {"ack": "119", **DONE}
    ok(client, 120)
    expect_quiet(client, 0.3)


def test_reply_mode_answers_exactly_once(pv):
    emulated, client = pv
    client.send({"ack": "wait-card", "code": 117, "rfIdx": 0, "ms": 5, "evt": False})
    expect_quiet(client, 0.3)
    emulated.control("place 0")
    assert client.recv() == {"ack": "wait-card", **DONE, "retval": [TAG0]}
    emulated.control("remove 0")
    emulated.control("place 0")
    expect_quiet(client, 0.3)
    emulated.control("remove 0")

    # Stopped from outside before a card came: one empty answer, then the stopping command's reply.
    for stopper in (119, 116):
        client.send({"ack": "wait-empty", "code": 117, "rfIdx": 0, "ms": 5, "evt": False})
        expect_quiet(client)
        client.send({"ack": "stop", "code": stopper, "rfIdx": 0})
        assert client.recv() == {"ack": "wait-empty", **DONE, "retval": []}
        stopped = client.recv()
        assert stopped["ack"] == "stop" and stopped["err"] == 0
        expect_quiet(client)


def test_one_device_type_per_process_and_closing_frees_it(usb):
    emulated = usb("4")
    first = emulated.service.session()
    second = emulated.service.session()
    try:
        ok(first, 100, devType=4)
        assert ok(first, 105, open=True)["retval"] == 1
        ok(first, 113, enable=True, limit=0)
        ok(first, 117, ms=5, evt=True)
        before = thread_count(emulated.service)

        ok(second, 100, devType=4)
        assert ok(second, 105, open=True)["retval"] == -1

        # Closing the page with its loop running: the loop thread goes and the device type is free.
        first.close()
        wait_until(lambda: thread_count(emulated.service) == before - 1)
        assert ok(second, 105, open=True)["retval"] == 1
        ok(second, 113, enable=True, limit=0)
        emulated.control("place 0")
        poll_until(second, [TAG0])
    finally:
        first.close()
        second.close()


def test_errors_without_a_reader(service):
    client = service.session()
    try:
        assert call(client, 101)["err"] == 102
        assert call(client, 100, rfIdx=6, devType=4) == {"ack": "100", "err": 109, "msg": "索引错误!"}
        ok(client, 100, devType=4)
        assert ok(client, 105, open=True)["retval"] == 0
        assert call(client, 117, ms=0, evt=True) == {"ack": "117", "err": 106, "msg": "RF设备未连接!"}
        assert call(client, 118) == {"ack": "118", "err": 103, "msg": "命令码不可用!"}
        # A code of a group's range that names no command.
        assert call(client, 312)["err"] == 103
        wait_until(lambda: "RfReader gcode 118 fail" in service.log_text())
    finally:
        client.close()


@pytest.mark.parametrize("message", [
    {"code": 101, "rfIdx": -1},
    {"code": 101, "rfIdx": 2.0},
    {"code": 100, "rfIdx": 0},
    {"code": 117, "rfIdx": 0, "ms": 5},
    {"code": 105, "rfIdx": 0, "open": "yes"},
])
def test_bad_fields_close_the_connection(service, message):
    client = service.session()
    try:
        if message["code"] != 100:
            ok(client, 100, devType=4)
        client.send({"ack": "bad", **message})
        assert client.closed_after()
    finally:
        client.close()
