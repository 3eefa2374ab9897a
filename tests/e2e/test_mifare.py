"""Mifare Classic (codes 200..211) through the running service on a KS, a TD and an LX reader of the
emulator: whole-card reads, writes read back, trailer changes, keys, the guards, 4K sectors, cards taken
away in mid-operation, the access-bit texts, and the field checks."""
import pytest

from memory_card_readers import ACKNOWLEDGED_KINDS, READER_KINDS, TRANSPORT_KEY, card_reader_factory

UID = "01020304"
# Block 0 of that card: UID, BCC, SAK, ATQA, then the manufacturer's bytes.
MANUFACTURER = "0102030404080400" "6263646566676869"
# A trailer at delivery as read with key A: key A hidden, access FF 07 80 69, key B readable.
TRAILER = "000000000000" "FF078069" "FFFFFFFFFFFF"
ZERO_BLOCK = "00" * 16
BLOCK4 = "44" * 16
BLOCK5 = "00112233445566778899AABBCCDDEEFF"
NEW_KEY_A = "A0A1A2A3A4A5"
NEW_KEY_B = "B0B1B2B3B4B5"
# Data blocks 000, the trailer 011: key B manages the sector and is never read back.
KEY_B_MANAGES = "7F078869"


def mifare1k(**presets):
    return {"cards": [{"type": "mifare1k", "uid": UID, **presets}]}


@pytest.fixture(params=READER_KINDS)
def readers(request, make_service, tmp_path):
    make, made = card_reader_factory(request.param, make_service, tmp_path)
    yield make
    for reader in made:
        reader.close()


@pytest.fixture(params=ACKNOWLEDGED_KINDS)
def timed_readers(request, make_service, tmp_path):
    make, made = card_reader_factory(request.param, make_service, tmp_path)
    yield make
    for reader in made:
        reader.close()


def read(reader, sector, pos=0, num=0, key=TRANSPORT_KEY, keyB=False, reSelect=False, fill=False):
    return reader.ok(207, reSelect=reSelect, sector=sector, pos=pos, num=num, pwd=key, keyB=keyB, fill=fill)


def write(reader, sector, data, pos=0, num=0, key=TRANSPORT_KEY, keyB=False, reSelect=False):
    return reader.ok(208, reSelect=reSelect, sector=sector, pos=pos, num=num, pwd=key, data=data, keyB=keyB)


def blocks_of(data):
    return [data[i:i + 32] for i in range(0, len(data), 32)]


def test_whole_card_read_then_blocks_written_and_read_back(readers):
    reader = readers(mifare1k(blocks=[{"block": 4, "data": BLOCK4}, {"block": 5, "data": BLOCK5}]))
    assert reader.ok(205) == {"ack": "205", "err": 0, "msg": "完成", "retval": True, "uid": UID, "atqa": 4, "sak": 8}
    dump = []
    for sector in range(16):
        reply = read(reader, sector)
        assert reply["retval"] == 64, (sector, reply)
        dump += blocks_of(reply["data"])
    expected = [ZERO_BLOCK] * 64
    expected[0], expected[4], expected[5] = MANUFACTURER, BLOCK4, BLOCK5
    for sector in range(16):
        expected[4 * sector + 3] = TRAILER
    assert dump == expected

    # Three blocks from the first block of sector 1, then sectors 1 and 2 in turn (the KS reader
    # activates the card again before each new sector).
    data = "A4" * 16 + "A5" * 16 + "A6" * 16
    assert write(reader, 1, data, num=3)["retval"] == 48
    assert read(reader, 1, num=3)["data"] == data
    assert write(reader, 2, "5A" * 16, pos=1, num=1)["retval"] == 16
    assert read(reader, 1, num=1)["data"] == "A4" * 16
    assert read(reader, 2, pos=1, num=1)["data"] == "5A" * 16
    # With fill the trailer carries the key that opened it.
    assert read(reader, 1, pos=3, num=1, fill=True)["data"] == TRANSPORT_KEY + "FF078069" + "FFFFFFFFFFFF"


def test_trailer_change_then_the_new_keys_and_209_on_a_card_that_has_them(readers):
    reader = readers(mifare1k())
    reader.ok(205)
    reader.ok(200, isWrite=True, isCheck=True)
    ctl = NEW_KEY_A + KEY_B_MANAGES + NEW_KEY_B
    assert reader.ok(209, sector=2, keyA=TRANSPORT_KEY, keyB=TRANSPORT_KEY, ctl=ctl)["retval"] == 1

    reply = read(reader, 2, key=NEW_KEY_A)
    assert reply["retval"] == 64
    assert blocks_of(reply["data"])[3] == "000000000000" + KEY_B_MANAGES + "000000000000"
    reply = read(reader, 2, pos=3, num=1, key=NEW_KEY_B, keyB=True, fill=True)
    assert reply["data"] == "000000000000" + KEY_B_MANAGES + NEW_KEY_B
    assert read(reader, 2, reSelect=True)["retval"] == -5
    # The other sectors keep the transport keys.
    assert read(reader, 3, num=1)["retval"] == 16

    # The keys given no longer open the sector; those of the new trailer do.
    assert reader.ok(209, sector=2, keyA=TRANSPORT_KEY, keyB=TRANSPORT_KEY, ctl=ctl)["retval"] == 2


def test_a_wrong_key_then_the_right_one_needs_reselect(readers):
    reader = readers(mifare1k())
    reader.ok(205)
    assert read(reader, 1, key="FFFFFFFFFFF0") == {"ack": "207", "err": 0, "msg": "完成", "retval": -5, "data": ""}
    assert read(reader, 1)["retval"] == -4
    assert read(reader, 1, reSelect=True)["retval"] == 64
    # A wrong key with reSelect: the card is selected again at once, so the next read goes through.
    assert read(reader, 1, key="FFFFFFFFFFF0", reSelect=True)["retval"] == -5
    assert read(reader, 1)["retval"] == 64


def test_selection_ranges_and_trailer_guards(readers):
    reader = readers(mifare1k())
    assert read(reader, 1)["retval"] == -3
    assert reader.ok(201, uid="0102030405")["retval"] is False
    assert reader.ok(201, uid="01 02 03 04")["retval"] is True
    assert reader.ok(203)["retval"] is True
    assert reader.ok(204)["retval"] == UID
    assert reader.ok(206)["retval"] == "0067305985"

    assert read(reader, 40)["retval"] == -1
    assert read(reader, 0, pos=3, num=2)["retval"] == -1
    assert read(reader, 0, pos=4)["retval"] == -1
    reply = read(reader, 0, pos=2)
    assert reply["retval"] == 32 and blocks_of(reply["data"]) == [ZERO_BLOCK, TRAILER]
    assert write(reader, 1, "11" * 20, num=2)["retval"] == -2

    # A write that reaches the trailer: refused until trailer writes are on, then its access bits are
    # checked.
    assert write(reader, 1, "11" * 64)["retval"] == -6
    reader.ok(200, isWrite=True, isCheck=True)
    assert write(reader, 1, TRANSPORT_KEY + "000000" + "69" + TRANSPORT_KEY, pos=3, num=1)["retval"] == -7
    assert write(reader, 1, TRANSPORT_KEY + "FF0780" + "69" + TRANSPORT_KEY, pos=3, num=1)["retval"] == 16
    assert write(reader, 1, "11" * 48 + TRANSPORT_KEY + "FF078069" + TRANSPORT_KEY)["retval"] == 64
    assert read(reader, 1, num=3)["data"] == "11" * 48

    reader.ok(202)
    assert reader.ok(203)["retval"] is False
    assert reader.ok(204)["retval"] == ""
    assert reader.ok(206)["retval"] == "0000000000"
    assert read(reader, 1)["retval"] == -3


def test_sector_33_of_a_4k_card(readers):
    key33 = "334455667788"
    block144 = "90" * 16
    reader = readers({"cards": [{"type": "mifare4k", "uid": "5A5B5C5D", "sectors": [{"sector": 33, "keyA": key33}],
                                 "blocks": [{"block": 144, "data": block144}]}]})
    assert reader.ok(205)["sak"] == 0x18
    assert read(reader, 33, num=1, key=key33)["data"] == block144
    assert read(reader, 33, pos=15, num=1, key=key33, fill=True)["data"] == key33 + "FF078069" + "FFFFFFFFFFFF"
    assert read(reader, 32)["retval"] == 256
    assert read(reader, 33, pos=16)["retval"] == -1

    reader.ok(200, isWrite=True, isCheck=True)
    ctl = key33 + KEY_B_MANAGES + NEW_KEY_B
    assert reader.ok(209, sector=33, keyA=key33, keyB=TRANSPORT_KEY, ctl=ctl)["retval"] == 1
    reply = read(reader, 33, pos=15, num=1, key=NEW_KEY_B, keyB=True, reSelect=True)
    assert reply["data"] == "000000000000" + KEY_B_MANAGES + "000000000000"
    assert read(reader, 33, num=1, key=NEW_KEY_B, keyB=True)["data"] == block144


def test_a_card_taken_away_in_mid_read_or_write(timed_readers):
    reader = timed_readers(mifare1k(blocks=[{"block": 4, "data": BLOCK4}, {"block": 5, "data": BLOCK5}]))
    reader.ok(205)
    # The authentication and two READs are answered, then the card is gone: the blocks read so far.
    reader.control("remove 0 after 3")
    assert read(reader, 1) == {"ack": "207", "err": 0, "msg": "完成", "retval": 32, "data": BLOCK4 + BLOCK5}
    assert read(reader, 1)["retval"] == -4
    assert read(reader, 1, reSelect=True)["retval"] == -4
    reader.control("place 0")
    assert read(reader, 1, reSelect=True)["retval"] == 64

    # The sector is still authenticated: block 4's WRITE and the first half of block 5's are answered,
    # one block is written, and only that one counted.
    reader.control("remove 0 after 3")
    assert write(reader, 1, "A4" * 16 + "A5" * 16 + "A6" * 16, num=3)["retval"] == 16
    assert read(reader, 1, reSelect=True)["retval"] == -4
    reader.control("place 0")
    assert blocks_of(read(reader, 1, num=3, reSelect=True)["data"]) == ["A4" * 16, BLOCK5, ZERO_BLOCK]
    # With reSelect the lost card ends the write with -4.
    reader.control("remove 0 after 2")
    assert write(reader, 1, "B4" * 32, num=2, reSelect=True)["retval"] == -4


def access_bytes(conditions):
    """Trailer bytes 6..9 for the C1 C2 C3 of blocks 0..3, laid out as the datasheet draws them: byte 6
    NOT C2 and NOT C1, byte 7 C1 and NOT C3, byte 8 C3 and C2, block k in bit k of each nibble."""
    c1 = sum(((c >> 2) & 1) << k for k, c in enumerate(conditions))
    c2 = sum(((c >> 1) & 1) << k for k, c in enumerate(conditions))
    c3 = sum((c & 1) << k for k, c in enumerate(conditions))
    return [(~c2 & 0xF) << 4 | (~c1 & 0xF), c1 << 4 | (~c3 & 0xF), c3 << 4 | c2]


def pipelined(client, requests):
    for request in requests:
        client.send(request)
    return [client.recv() for _ in requests]


def test_access_bits_of_every_combination(session):
    session.call({"ack": "c", "code": 100, "rfIdx": 0, "devType": 2})
    combinations = [[(n >> (3 * (3 - k))) & 7 for k in range(4)] for n in range(8 ** 4)]
    texts = ["|".join(f"{c >> 2}{(c >> 1) & 1}{c & 1}" for c in conditions) for conditions in combinations]
    powers = ["".join(f"{b:02X}" for b in access_bytes(c)) for c in combinations]

    replies = pipelined(session, [{"ack": t, "code": 211, "rfIdx": 0, "bitStr": t} for t in texts])
    assert [(r["retval"], r["power"]) for r in replies] == [(True, p + "69") for p in powers]
    # Byte 9 is not looked at.
    replies = pipelined(session, [{"ack": p, "code": 210, "rfIdx": 0, "power": p + f"{n & 0xFF:02X}"}
                                  for n, p in enumerate(powers)])
    assert [(r["retval"], r["bitStr"]) for r in replies] == [(True, t) for t in texts]
    # Any bit that disagrees with its inverse makes the bytes inconsistent.
    flipped = [f"{int(p, 16) ^ (1 << (n % 24)):06X}69" for n, p in enumerate(powers)]
    replies = pipelined(session, [{"ack": p, "code": 210, "rfIdx": 0, "power": p} for p in flipped])
    assert all(r["retval"] is False and r["bitStr"] == "" for r in replies)

    for text in ("000|000|000|00", "000|000|000|0011", ""):
        reply = session.call({"ack": "t", "code": 211, "rfIdx": 0, "bitStr": text})
        assert (reply["retval"], reply["power"]) == (False, "00000000")
    # Any character but 1 counts as 0.
    reply = session.call({"ack": "t", "code": 211, "rfIdx": 0, "bitStr": "x1y+1a;a1;11aaa"})
    assert reply["power"] == "".join(f"{b:02X}" for b in access_bytes([0b010, 0b100, 0b101, 0b000])) + "69"
    reply = session.call({"ack": "t", "code": 210, "rfIdx": 0, "power": "00000000"})
    assert (reply["retval"], reply["bitStr"]) == (False, "")


KEY_FIELDS = {"reSelect": False, "sector": 1, "pos": 0, "num": 0, "pwd": TRANSPORT_KEY, "keyB": False}


@pytest.mark.parametrize("message", [
    {"code": 200, "isWrite": True},
    {"code": 200, "isWrite": 1, "isCheck": True},
    {"code": 201, "uid": 1020304},
    {"code": 207, **KEY_FIELDS},
    {"code": 207, **KEY_FIELDS, "fill": 0},
    {"code": 207, **KEY_FIELDS, "sector": "1", "fill": False},
    {"code": 207, **KEY_FIELDS, "num": -1, "fill": False},
    {"code": 208, **KEY_FIELDS},
    {"code": 208, **KEY_FIELDS, "pwd": None, "data": ""},
    {"code": 209, "sector": 1, "keyA": TRANSPORT_KEY, "keyB": TRANSPORT_KEY},
    {"code": 209, "sector": 1, "keyA": TRANSPORT_KEY, "keyB": False, "ctl": ""},
    {"code": 210},
    {"code": 211, "bitStr": 15},
    {"code": 207, "rfIdx": -1, **KEY_FIELDS, "fill": False},
])
def test_mistyped_fields_close_the_connection(service, message):
    client = service.session()
    try:
        client.call({"ack": "c", "code": 100, "rfIdx": 0, "devType": 2})
        client.send({"ack": "bad", "rfIdx": 0, **message})
        assert client.closed_after()
    finally:
        client.close()


@pytest.mark.parametrize("message, err", [
    ({"code": 207, **KEY_FIELDS, "pwd": "FFFFFFFF", "fill": False}, 104),
    ({"code": 207, **KEY_FIELDS, "pwd": "FFFFFFFFFFGG", "fill": False}, 104),
    ({"code": 208, **KEY_FIELDS, "pwd": "FF", "data": "00"}, 104),
    ({"code": 208, **KEY_FIELDS, "data": "0Z"}, 105),
    ({"code": 208, **KEY_FIELDS, "data": "00" * 257}, 105),
    ({"code": 209, "sector": 1, "keyA": "FF", "keyB": TRANSPORT_KEY, "ctl": "00" * 16}, 104),
    ({"code": 209, "sector": 1, "keyA": TRANSPORT_KEY, "keyB": TRANSPORT_KEY, "ctl": "00" * 15}, 105),
    ({"code": 210, "power": "FF0780"}, 105),
    ({"code": 201, "uid": "00" * 11}, 105),
    ({"code": 207, **KEY_FIELDS, "fill": False, "rfIdx": 6}, 109),
    ({"code": 207, **KEY_FIELDS, "fill": False, "rfIdx": 1}, 102),
    ({"code": 210, "power": "FF078069", "rfIdx": 1}, 102),
    ({"code": 212}, 103),
    ({"code": 298}, 103),
])
def test_values_that_do_not_fit_are_answered_with_their_error(session, message, err):
    session.call({"ack": "c", "code": 100, "rfIdx": 0, "devType": 2})
    reply = session.call({"ack": "e", "rfIdx": 0, **message})
    assert reply["err"] == err, reply
    assert "retval" not in reply


def test_unknown_codes_are_logged_under_the_group(service, session):
    session.call({"ack": "c", "code": 100, "rfIdx": 0, "devType": 2})
    assert session.call({"ack": "u", "code": 250, "rfIdx": 0})["err"] == 103
    assert service.wait_log("MifareClassic gcode 250 fail")
