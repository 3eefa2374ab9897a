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
