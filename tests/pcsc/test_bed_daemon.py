"""The bed through a real pcscd: readers, cards placed and taken away, each card's pseudo-APDUs, a card
lost in the middle of a command, and the reader unplugged and back."""
import os
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from pcsc_bed import IsoCpuCard, MifareClassic1K, Ntag213, client, daemon
from pcsc_bed.fixtures import unavailable


def scard():
    from smartcard import scard as module  # the fixture has checked that pyscard is there

    return module


def test_daemon_lists_both_slots_on_its_private_socket(pcsc_bed):
    assert client.list_readers() == pcsc_bed.reader_names
    sock = Path(pcsc_bed.client_env["PCSCLITE_CSOCK_NAME"])
    assert sock.is_socket()
    if daemon.namespace_command() is not None:
        own_mounts = os.readlink("/proc/self/ns/mnt")
        assert os.readlink(f"/proc/{pcsc_bed.daemon.pid}/ns/mnt") != own_mounts
        assert Path(f"/proc/{pcsc_bed.daemon.pid}/root/run/pcscd/pcscd.comm").stat().st_ino == sock.stat().st_ino


def test_close_leaves_nothing_running(pcsc_bed):
    pcsc_bed.slots[0].insert(MifareClassic1K())
    pcsc_bed.wait_for_card(0)
    pid, port, sock = pcsc_bed.daemon.pid, pcsc_bed.daemon.port, pcsc_bed.daemon.socket
    pcsc_bed.close()
    assert not Path(f"/proc/{pid}").exists()
    assert not sock.exists()
    assert pcsc_bed.slots[0].card is None
    for p in (port, port + 1):
        with socket.socket() as probe:
            probe.bind(("", p))


def test_cards_placed_and_taken_away_show_in_status_changes(pcsc_bed):
    first, second = pcsc_bed.slots
    first.insert(MifareClassic1K())
    second.insert(Ntag213())
    assert pcsc_bed.wait_for_card(0) == MifareClassic1K().atr
    assert pcsc_bed.wait_for_card(1) == Ntag213().atr
    with pcsc_bed.connect(0) as mifare, pcsc_bed.connect(1) as ntag:
        assert mifare.send("FFCA000000") == "A1B2C3D49000"
        assert ntag.send("FFCA000000") == "04A1B2C3D4E5F69000"
    first.remove()
    assert pcsc_bed.wait_for_card(0, present=False) == b""
    assert pcsc_bed.wait_for_card(1) == Ntag213().atr
    first.insert(IsoCpuCard())
    assert pcsc_bed.wait_for_card(0) == IsoCpuCard().atr


def test_mifare_through_the_daemon(pcsc_bed):
    card = MifareClassic1K()
    pcsc_bed.slots[0].insert(card)
    with pcsc_bed.connect(0) as c:
        assert c.send("FF82000006FFFFFFFFFFFF") == "9000"
        assert c.send("FF860000050100056000") == "9000"
        assert c.send("FFB0000710") == "000000000000FF078069FFFFFFFFFFFF9000"  # key A reads as zeros
        assert c.send("FFD6000510" + "5A" * 16) == "9000"
        assert c.send("FFB0000510") == "5A" * 16 + "9000"
        assert card.blocks[5] == b"\x5A" * 16
        assert c.send("FF82000106A0A1A2A3A4A5") == "9000"
        assert c.send("FF860000050100056001") == "6300"
        assert c.send("FFB0000510") == "6982"


def test_ntag_through_the_daemon(pcsc_bed):
    tag = Ntag213()
    pcsc_bed.slots[1].insert(tag)
    with pcsc_bed.connect(1) as c:
        assert c.send("FFD6000504CAFEF00D") == "9000"
        assert c.send("FFB0000410") == "0300FE00" "CAFEF00D" + "00" * 8 + "9000"
        assert c.send("FFD6000004 00000000") == "6300"
    assert tag.pages[5] == bytes.fromhex("CAFEF00D")


def test_cpu_card_through_the_daemon_forgets_the_pin_at_reset(pcsc_bed):
    pcsc_bed.slots[0].insert(IsoCpuCard())
    with pcsc_bed.connect(0) as c:
        assert c.send("00A4040007F0010203040506").endswith("9000")
        assert c.send("0020000003123456") == "9000"
        assert c.send("00B0960007") == b"PRIVATE".hex().upper() + "9000"
        assert c.send("805C000204") == "000030399000"
        assert c.reconnect_with_reset() == scard().SCARD_S_SUCCESS
        assert c.send("00A4040007F0010203040506").endswith("9000")
        assert c.send("00B0960007") == "6982"


def test_card_lost_in_the_middle_of_a_command(pcsc_bed):
    s = scard()
    slot = pcsc_bed.slots[0]
    slot.insert(MifareClassic1K())
    with pcsc_bed.connect(0) as c:
        slot.remove_on_command(bytes.fromhex("FFCA"))
        _, answer = c.transmit(bytes.fromhex("FFCA000000"))
        assert len(answer) < 2  # no status word: the driver hands on the closed connection as an empty answer
        assert slot.card is None
        pcsc_bed.wait_for_card(0, present=False)
        result, _ = c.transmit(bytes.fromhex("FFCA000000"))
        assert result == s.SCARD_W_REMOVED_CARD


def test_reader_unplugged_in_the_middle_of_a_command_and_back(pcsc_bed):
    s = scard()
    card = MifareClassic1K()
    slot = pcsc_bed.slots[0]
    slot.insert(card)
    old = pcsc_bed.connect(0)
    assert old.send("FF82000006FFFFFFFFFFFF") == "9000"
    waiting = {}

    def wait_for_a_change():
        with client.context() as handle:
            started = time.monotonic()
            result, _ = s.SCardGetStatusChange(handle, 5000, [(slot.reader_name, s.SCARD_STATE_PRESENT)])
            waiting.update(result=result, seconds=time.monotonic() - started)

    waiter = threading.Thread(target=wait_for_a_change)
    waiter.start()
    time.sleep(0.2)
    pcsc_bed.unplug_reader_on_command(slot, bytes.fromhex("FFCA"))
    assert old.transmit(bytes.fromhex("FFCA000000"))[0] == s.SCARD_F_COMM_ERROR
    waiter.join(5)
    assert waiting["result"] == s.SCARD_F_COMM_ERROR and waiting["seconds"] < 1  # a waiting client wakes up
    assert old.transmit(bytes.fromhex("FFCA000000"))[0] == s.SCARD_E_NO_SERVICE
    with pytest.raises(ConnectionError):
        client.list_readers()

    pcsc_bed.replug_reader()
    assert client.list_readers() == pcsc_bed.reader_names
    assert old.transmit(bytes.fromhex("FFCA000000"))[0] == s.SCARD_E_NO_SERVICE  # its context died with the daemon
    old.close()
    with pcsc_bed.connect(0) as c:
        assert c.send("FF860000050100046000") == "6984"  # the reader's volatile keys are gone
        assert c.send("FF82000006FFFFFFFFFFFF") == "9000"
        assert c.send("FF860000050100046000") == "9000"
    assert slot.card is card


def test_run_with_bed_hands_a_command_the_bed_and_its_exit_code():
    here = Path(__file__).resolve().parent
    probe = ("import os; from pcsc_bed import client; "
             "print(client.Card(os.environ['PCSC_BED_READER_0']).send('FFCA000000'))")
    runs = [subprocess.run([sys.executable, str(here / "run_with_bed.py"), "--card", "0:mifare1k", "--"] + command,
                           cwd=here, capture_output=True, text=True, timeout=30)
            for command in ([sys.executable, "-c", probe], ["sh", "-c", "exit 3"])]
    if runs[0].returncode == 77:
        unavailable(runs[0].stderr.strip())
    assert (runs[0].returncode, runs[0].stdout.strip()) == (0, "A1B2C3D49000"), runs[0].stderr
    assert runs[1].returncode == 3
