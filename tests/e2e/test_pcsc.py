"""PC/SC readers (device type 7) through the running service, against the private pcscd of the PC/SC
test bed and its virtual cards: opening by name and by the automatic search, the reader-level commands,
card detection through the daemon's state changes, Mifare Classic and page tags through the storage-card
pseudo-APDUs, ISO 14443-4 exchanges, cards and the reader going away in mid-command, and the reader
unplugged and back."""
import time

import pytest
from pcsc_bed import IsoCpuCard, MifareClassic1K, Ntag213

from test_readers import call, event, expect_quiet, ok, wait_until

PCSC = 7
TRANSPORT_KEY = "FFFFFFFFFFFF"


def tag_of(card):
    return {"rf_type": 1, "uid": card.uid.hex().upper(), "atqa": int.from_bytes(card.atqa, "little"), "sak": card.sak}


class PcscDesk:
    """A service on the bed's daemon with a session whose slot 0 may hold a PC/SC reader."""

    def __init__(self, bed, make_service):
        self.bed = bed
        self.service = make_service(env=bed.client_env)
        self.client = self.service.session()

    def call(self, code, **fields):
        return call(self.client, code, **fields)

    def ok(self, code, **fields):
        return ok(self.client, code, **fields)

    def open(self, name="00 00", dev_type=PCSC):
        self.ok(100, devType=dev_type)
        if name is not None:
            assert self.ok(103, devType=PCSC, addr=name)["retval"] is True
        return self.ok(105, open=True)["retval"]

    def place(self, card, slot=0):
        self.bed.slots[slot].insert(card)
        self.bed.wait_for_card(slot, present=True)

    def take_away(self, slot=0):
        self.bed.slots[slot].remove()
        self.bed.wait_for_card(slot, present=False)


@pytest.fixture
def desk(pcsc_bed, make_service):
    desk = PcscDesk(pcsc_bed, make_service)
    yield desk
    desk.client.close()


def test_open_by_name_and_the_reader_commands(desk):
    assert desk.open("PCD 00 01") == 1
    assert desk.ok(101)["retval"] == PCSC
    version = desk.ok(108)
    assert version["retval"] is True and version["ver"].startswith(desk.bed.reader_names[1])
    assert desk.ok(109)["retval"] == 1
    # No portable buzzer or LEDs; no other protocol to switch to.
    assert desk.ok(111, ms=50)["retval"] is False
    assert desk.ok(107, Y=1, G=1)["retval"] is False
    assert desk.ok(110, rfType=4, forceSwitch=True)["retval"] is False
    # An empty field has nothing to reset; a card is reset (powered down and up).
    assert desk.ok(112)["retval"] is True
    card = MifareClassic1K()
    desk.place(card, slot=1)
    assert desk.ok(112)["retval"] is True
    desk.ok(113, enable=True, limit=0)
    assert desk.ok(116)["retval"] == [tag_of(card)]
    desk.ok(106)


def test_an_empty_name_opens_the_first_reader_and_a_name_that_matches_nothing_fails(desk):
    assert desk.open(name="") == 1
    assert desk.ok(108)["ver"].startswith(desk.bed.reader_names[0])
    assert desk.open(name="no such reader") == 0
    assert desk.call(117, ms=10, evt=True)["err"] == 106
    desk.service.wait_log('no reader name contains "no such reader"')


def test_the_automatic_search_tries_pcsc_last(desk):
    card = Ntag213()
    desk.place(card)
    desk.ok(100, devType=0)
    assert desk.ok(101)["retval"] == 3
    assert desk.ok(105, open=True)["retval"] == 1
    assert desk.ok(101)["retval"] == PCSC
    desk.ok(113, enable=True, limit=0)
    assert desk.ok(116)["retval"] == [tag_of(card)]


def test_detection_reports_cards_placed_and_removed(desk):
    assert desk.open() == 1
    desk.ok(113, enable=True, limit=0)
    assert desk.ok(116)["retval"] == []
    desk.ok(117, ms=100, evt=True, fixIdle=True)
    expect_quiet(desk.client, 0.5)
    first, second = MifareClassic1K(), IsoCpuCard()
    for card in (first, second, first):
        desk.place(card)
        assert desk.client.recv(timeout=3) == event(tag_of(card))
        # The card stays: no second event, and no command reaches it while the field is unchanged.
        commands = len(desk.bed.slots[0].exchanges)
        expect_quiet(desk.client, 0.6)
        assert len(desk.bed.slots[0].exchanges) == commands
        desk.take_away()
    desk.ok(119)
    expect_quiet(desk.client, 0.3)


def test_reply_mode_answers_once_with_the_card_or_empty_when_stopped(desk):
    assert desk.open() == 1
    desk.ok(113, enable=True, limit=1)
    desk.client.send({"ack": "wait", "code": 117, "rfIdx": 0, "ms": 50, "evt": False})
    expect_quiet(desk.client, 0.3)
    card = Ntag213()
    desk.place(card)
    assert desk.client.recv(timeout=3) == {"ack": "wait", "err": 0, "msg": "完成", "retval": [tag_of(card)]}
    desk.take_away()

    desk.client.send({"ack": "again", "code": 117, "rfIdx": 0, "ms": 50, "evt": False})
    expect_quiet(desk.client, 0.3)
    started = time.monotonic()
    desk.client.send({"ack": "stop", "code": 119, "rfIdx": 0})
    assert desk.client.recv(timeout=3) == {"ack": "again", "err": 0, "msg": "完成", "retval": []}
    assert desk.client.recv(timeout=3)["ack"] == "stop"
    # The loop's wait on the daemon is cancelled: stopping does not wait for its time-out.
    assert time.monotonic() - started < 0.4


def test_events_without_fix_idle_repeat_while_the_card_stays(desk):
    assert desk.open() == 1
    desk.ok(113, enable=True, limit=0)
    card = MifareClassic1K()
    desk.place(card)
    desk.ok(117, ms=0, evt=True, pause=True)
    assert desk.client.recv(timeout=3) == event(tag_of(card))
    expect_quiet(desk.client, 0.3)
    desk.ok(120)
    assert desk.client.recv(timeout=3) == event(tag_of(card))
    desk.ok(119)


def test_no_daemon_fails_with_a_log_line(make_service, pcsc_bed):
    pcsc_bed.unplug_reader()
    service = make_service(env=pcsc_bed.client_env)
    client = service.session()
    ok(client, 100, devType=PCSC)
    assert ok(client, 105, open=True)["retval"] == 0
    service.wait_log("PC/SC: no smart-card service")
    client.close()


def read_sector(desk, sector, pos=0, num=0, key=TRANSPORT_KEY, keyB=False, reSelect=False):
    return desk.ok(207, reSelect=reSelect, sector=sector, pos=pos, num=num, pwd=key, keyB=keyB, fill=False)


def write_sector(desk, sector, data, pos=0, num=0, key=TRANSPORT_KEY, reSelect=False):
    return desk.ok(208, reSelect=reSelect, sector=sector, pos=pos, num=num, pwd=key, data=data, keyB=False)


def hex_blocks(card, first, count):
    return "".join(bytes(card.blocks[n]).hex().upper() for n in range(first, first + count))


# A trailer at delivery as read with key A: key A hidden, access FF 07 80 69, key B readable.
TRAILER = "000000000000" "FF078069" "FFFFFFFFFFFF"


def test_mifare_classic_1k_read_whole_written_and_a_wrong_key(desk):
    card = MifareClassic1K()
    card.blocks[4][:] = bytes([0x44] * 16)
    desk.place(card)
    assert desk.open() == 1
    assert desk.ok(205) == {"ack": "205", "err": 0, "msg": "完成", "retval": True, "uid": "A1B2C3D4", "atqa": 4,
                            "sak": 8}
    for sector in range(16):
        reply = read_sector(desk, sector)
        assert reply["retval"] == 64, (sector, reply)
        assert reply["data"] == hex_blocks(card, 4 * sector, 3) + TRAILER, sector

    data = "00112233445566778899AABBCCDDEEFF" + "A5" * 16
    assert write_sector(desk, 1, data, pos=1, num=2)["retval"] == 32
    assert hex_blocks(card, 5, 2) == data
    assert read_sector(desk, 1, pos=1, num=2)["data"] == data
    # The trailer rules of the card layer hold as on the frame readers.
    assert write_sector(desk, 1, "11" * 64)["retval"] == -6
    assert hex_blocks(card, 4, 1) == "44" * 16

    assert read_sector(desk, 2, key="FFFFFFFFFFF0") == {"ack": "207", "err": 0, "msg": "完成", "retval": -5,
                                                        "data": ""}
    assert read_sector(desk, 2)["retval"] == -4
    assert read_sector(desk, 2, reSelect=True)["retval"] == 64
    assert read_sector(desk, 2, key="FFFFFFFFFFF0", reSelect=True)["retval"] == -5
    assert read_sector(desk, 2)["retval"] == 64
    # Selecting by UID: only the card that lies there.
    assert desk.ok(201, uid="A1B2C3D5")["retval"] is False
    assert desk.ok(201, uid="A1B2C3D4")["retval"] is True
    assert read_sector(desk, 1, pos=1, num=1)["data"] == data[:32]
    # The keys went through the reader's volatile key slot, never the non-volatile one.
    loads = [command for command, _ in desk.bed.slots[0].exchanges if command[:2] == b"\xFF\x82"]
    assert loads and all(command[2] == 0x00 for command in loads)


def test_ntag_pages_read_and_written_and_the_tag_commands_answer_false(desk):
    tag = Ntag213()
    desk.place(tag)
    assert desk.open() == 1
    assert desk.ok(1104) == {"ack": "1104", "err": 0, "msg": "完成", "retval": True, "uid": "04A1B2C3D4E5F6",
                             "atqa": 0x44, "sak": 0}
    assert desk.ok(1106, reSelect=False, page=0, num=5)["data"] == "".join(bytes(p).hex().upper() for p in tag.pages[:5])
    assert desk.ok(1107, reSelect=False, page=10, num=2, data="0102030405060708")["retval"] == 8
    assert bytes(tag.pages[10]) + bytes(tag.pages[11]) == bytes.fromhex("0102030405060708")
    assert bytes(tag.pages[12]) == bytes(4)
    assert desk.ok(1106, reSelect=False, page=10, num=3)["data"] == "0102030405060708" "00000000"
    # Page 0 is read-only: nothing written, and the tag must be selected again.
    assert desk.ok(1107, reSelect=False, page=0, num=1, data="00000000")["retval"] == 0
    assert desk.ok(1106, reSelect=False, page=4, num=1)["retval"] == -4
    assert desk.ok(1106, reSelect=True, page=4, num=1)["data"] == "0300FE00"

    fast = desk.ok(1108, reSelect=True, page=0, num=4)
    assert (fast["retval"], fast["data"]) == (-2, "")
    auth = desk.ok(1109, pwd="11223344")
    assert (auth["retval"], auth["pack"]) == (False, 65535)
    assert desk.ok(1110)["retval"] is False
    assert desk.ok(1111)["retval"] is False
    assert desk.ok(1112)["retval"] is False


def test_a_card_removed_in_mid_command(desk):
    card = MifareClassic1K()
    desk.place(card)
    assert desk.open() == 1
    desk.ok(205)
    desk.bed.slots[0].remove_on_command(b"\xFF\xB0")
    started = time.monotonic()
    assert read_sector(desk, 1)["retval"] < 64
    assert time.monotonic() - started < 2
    desk.service.wait_log("PC/SC card left reader")
    desk.bed.wait_for_card(0, present=False)
    assert read_sector(desk, 1, reSelect=True)["retval"] < 0
    desk.place(card)
    assert desk.ok(205)["retval"] is True
    assert read_sector(desk, 1)["retval"] == 64


def test_the_reader_unplugged_in_mid_command_and_back(desk):
    card = MifareClassic1K()
    desk.place(card)
    assert desk.open() == 1
    desk.ok(205)
    desk.bed.unplug_reader_on_command(0, b"\xFF\xB0")
    started = time.monotonic()
    assert read_sector(desk, 1)["retval"] < 64
    assert time.monotonic() - started < 2
    desk.service.wait_log("gone")
    # Everything fails, at once, until the reader is opened again.
    assert desk.ok(108)["retval"] is False
    assert read_sector(desk, 1, reSelect=True)["retval"] < 0
    desk.ok(113, enable=True, limit=0)
    assert desk.ok(116)["retval"] == []
    desk.ok(117, ms=50, evt=True)
    expect_quiet(desk.client, 0.3)
    desk.ok(119)
    assert desk.ok(105, open=True)["retval"] == 0

    desk.bed.replug_reader()
    desk.bed.wait_for_card(0, present=True)
    assert desk.ok(105, open=True)["retval"] == 1
    assert desk.ok(116)["retval"] == [tag_of(card)]
    desk.ok(205)
    assert read_sector(desk, 1)["retval"] == 64


def test_the_reader_unplugged_while_the_loop_waits_and_back(desk):
    assert desk.open() == 1
    desk.ok(113, enable=True, limit=0)
    desk.ok(117, ms=50, evt=True, fixIdle=True)
    expect_quiet(desk.client, 0.3)
    desk.bed.unplug_reader()
    desk.service.wait_log("gone")
    started = time.monotonic()
    desk.ok(119)
    assert time.monotonic() - started < 0.5
    desk.bed.replug_reader()
    assert desk.ok(105, open=True)["retval"] == 1
    desk.ok(117, ms=50, evt=True, fixIdle=True)
    card = Ntag213()
    desk.place(card)
    assert desk.client.recv(timeout=3) == event(tag_of(card))
    desk.ok(119)


def sw(text):
    """A status word as the CPU-card groups give it: SW1 + 256 × SW2."""
    word = bytes.fromhex(text)
    return word[0] + 256 * word[1]


def test_a_cpu_card_select_pin_and_purse_balance(desk):
    card = IsoCpuCard()
    desk.place(card)
    assert desk.open() == 1
    reply = desk.ok(304)
    assert (reply["retval"], reply["uid"], reply["atqa"], reply["sak"]) == (True, "5A6B7C8D", 4, 0x20)
    # The ATS as the reader passes it on: its historical bytes behind a rebuilt TL and T0.
    assert desk.ok(308)["retval"] == "0708" "8073C82110"
    assert desk.ok(801, cpuId=0, fid=0, aid="F0010203040506")["retval"] == sw("9000")
    assert desk.ok(803, cpuId=0, id=0, pin="999999")["retval"] == sw("63C2")
    assert desk.ok(803, cpuId=0, id=0, pin="123456")["retval"] == sw("9000")
    assert desk.ok(1006, cpuId=0, type=2) == {"ack": "1006", "err": 0, "msg": "完成", "retval": sw("9000"),
                                              "money": 12345}
    # Every APDU went through SCardTransmit unchanged.
    sent = [command for command, _ in desk.bed.slots[0].exchanges]
    assert bytes.fromhex("0020000003123456") in sent
    assert bytes.fromhex("805C000204") in sent
