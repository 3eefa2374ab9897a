"""The RL8000 desk reader (device type 255) through the running service, on the stand-ins of its vendor's
RFID library that sit next to build/vorodor: opening, version, beep and RF reset, card detection of Type-A
and ISO 15693 tags together, Mifare Classic cards and page tags, the ISO 15693 commands 500..514 and the
ICODE SLI commands 600..612, their answers on other device types, and a program without the libraries."""
import json
import shutil

import pytest

import test_mifare as mifare
import test_page_tags as page_tags
from memory_card_readers import RL8000_SERIAL, TRANSPORT_KEY, card_reader_factory
from test_readers import call, event, expect_quiet, ok, wait_until
from vorodor_service import BUILD

SERIAL = RL8000_SERIAL
# Tag 1 travels as 78 56 34 12 00 00 07 E0; the SLI tag (2), whose custom commands carry the maker code
# 1D, as 08 00 00 00 00 01 1D E0. GET RANDOM NUMBER of the SLI tag always answers 12 34.
SCENARIO = {"cards": [
    {"type": "mifare1k", "uid": "01020304", "present": False},
    {"type": "iso15693", "uid": "E007000012345678", "present": False, "dsfid": 5, "afi": 18, "blockCount": 8,
     "icReference": 3, "blocks": "0001020310111213202122233031323340414243505152536061626370717273"},
    {"type": "icodesli", "uid": "E01D010000000008", "present": False, "randomNumber": "1234",
     "passwords": {"easAfi": "0A0B0C0D", "write": "11223344", "destroy": "D0D1D2D3"}},
]}
TYPE_A = {"rf_type": 1, "uid": "01020304", "atqa": 0, "sak": 0}
VICINITY = {"rf_type": 4, "uid": "E007000012345678", "dsfid": 5}
TAG_UID = "78563412000007E0"
SLI_UID = "0800000000011DE0"


class Rl8000:
    """A service whose RFID library stand-ins have the desk reader plugged in, with its field's control
    FIFO and the library's call log."""

    def __init__(self, make_service, tmp_path):
        scenario = tmp_path / "rl8000.json"
        scenario.write_text(json.dumps(SCENARIO))
        self.fifo = tmp_path / "rfid.fifo"
        self.log = tmp_path / "rfid.log"
        self.service = make_service(env={
            "VORODOR_SIM_RFID_SERIAL": SERIAL,
            "VORODOR_SIM_SCENARIO": str(scenario),
            "VORODOR_SIM_RFID_CONTROL": str(self.fifo),
            "VORODOR_SIM_RFID_LOG": str(self.log),
        })
        self.client = self.service.session()

    def control(self, line):
        with open(self.fifo, "w") as fifo:
            fifo.write(line + "\n")

    def calls(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def requests(self):
        """The ISO 15693 requests the library sent, as hex without their CRC, oldest first."""
        return [line.split("request=")[1].split()[0] for line in self.calls()
                if line.startswith("ISO15693_TransparentTransceive")]

    def last_request(self):
        return self.requests()[-1]

    def open_reader(self):
        ok(self.client, 100, devType=255)
        assert ok(self.client, 105, open=False)["retval"] == 1

    def place(self, *cards):
        """Places the cards and waits until one poll sees them all."""
        ok(self.client, 113, enable=True, limit=0)
        ok(self.client, 115, enable=True, limit=0, afi=256, nb16Slots=True)
        for card in cards:
            self.control(f"place {card}")
        wait_until(lambda: len(ok(self.client, 116)["retval"]) == len(cards))
        ok(self.client, 113, enable=False, limit=0)
        ok(self.client, 115, enable=False, limit=0, afi=256, nb16Slots=True)


@pytest.fixture
def rl8000(make_service, tmp_path):
    desk = Rl8000(make_service, tmp_path)
    yield desk
    desk.client.close()


def retval(client, code, **fields):
    return ok(client, code, **fields)["retval"]


def test_opening_version_beep_and_rf_reset(rl8000):
    client = rl8000.client
    # The service loaded the library's drivers from its own directory at start.
    assert f"RDR_LoadReaderDrivers {BUILD.resolve()} -> 0" in rl8000.calls()
    rl8000.open_reader()
    assert retval(client, 101) == 255
    assert retval(client, 109) == 5
    assert ok(client, 108) == {"ack": "108", "err": 0, "msg": "完成", "retval": True,
                               "ver": f"RL8000 V3.2.1 SN:{SERIAL}"}
    # 300 ms is taken as its low 8 bits; the buzzer sounds 100 ms longer.
    assert retval(client, 111, ms=300) is True
    assert "RDR_SetOutput output=1 mode=1 frequency=0 active=144 inactive=0 -> 0" in rl8000.calls()
    assert retval(client, 112) is True
    assert retval(client, 110, rfType=4, forceSwitch=False) is True
    assert retval(client, 110, rfType=2, forceSwitch=True) is False
    ok(client, 106)
    assert "RDR_Close -> 0" in rl8000.calls()

    # A changed connection string opens only the reader it names.
    assert retval(client, 103, devType=255, addr="RDType=RL8000;CommType=USB;AddrMode=1;SerNum=RL8K0002") is True
    assert retval(client, 105, open=True) == 0
    assert retval(client, 108) is False
    assert retval(client, 103, devType=255, addr=f"RDType=RL8000;CommType=USB;AddrMode=1;SerNum={SERIAL}") is True
    assert retval(client, 105, open=True) == 1
    assert f"RDR_Open RDType=RL8000;CommType=USB;AddrMode=1;SerNum={SERIAL} -> 0" in rl8000.calls()


def test_detect_loop_reports_type_a_and_iso15693_tags_together(rl8000):
    client = rl8000.client
    rl8000.open_reader()
    ok(client, 113, enable=True, limit=0)
    ok(client, 115, enable=True, limit=0, afi=256, nb16Slots=True)
    assert ok(client, 117, ms=5, evt=True, fixIdle=True)["err"] == 0
    expect_quiet(client)
    rl8000.control("place 0")
    assert client.recv() == event(TYPE_A)
    rl8000.control("place 1")
    assert client.recv() == event(VICINITY)
    expect_quiet(client, 0.3)
    ok(client, 119)
    # One poll: the Type-A source first.
    assert retval(client, 116) == [TYPE_A, VICINITY]
    # Only tags of the AFI asked for; the limit holds per source.
    ok(client, 115, enable=True, limit=1, afi=32, nb16Slots=False)
    assert retval(client, 116) == [TYPE_A]
    ok(client, 115, enable=True, limit=1, afi=18, nb16Slots=False)
    assert retval(client, 116) == [TYPE_A, VICINITY]


@pytest.fixture
def card_readers(make_service, tmp_path):
    make, made = card_reader_factory("rl8000", make_service, tmp_path)
    yield make
    for reader in made:
        reader.close()


def test_mifare_classic_whole_card_read_and_blocks_written_back(card_readers):
    reader = card_readers(mifare.mifare1k(blocks=[{"block": 4, "data": mifare.BLOCK4},
                                                  {"block": 5, "data": mifare.BLOCK5}]))
    # The library's inventory names the card by its UID alone.
    assert reader.ok(205) == {"ack": "205", "err": 0, "msg": "完成", "retval": True, "uid": mifare.UID, "atqa": 0,
                              "sak": 0}
    dump = []
    for sector in range(16):
        reply = mifare.read(reader, sector)
        assert reply["retval"] == 64, (sector, reply)
        dump += mifare.blocks_of(reply["data"])
    expected = [mifare.ZERO_BLOCK] * 64
    expected[0], expected[4], expected[5] = mifare.MANUFACTURER, mifare.BLOCK4, mifare.BLOCK5
    for sector in range(16):
        expected[4 * sector + 3] = mifare.TRAILER
    assert dump == expected

    data = "A4" * 16 + "A5" * 16 + "A6" * 16
    assert mifare.write(reader, 1, data, num=3)["retval"] == 48
    assert mifare.read(reader, 1, num=3)["data"] == data
    assert mifare.write(reader, 2, "5A" * 16, pos=1, num=1)["retval"] == 16
    assert mifare.read(reader, 1, num=1)["data"] == "A4" * 16
    assert mifare.read(reader, 2, pos=1, num=1)["data"] == "5A" * 16
    assert mifare.read(reader, 1, pos=3, num=1, fill=True)["data"] == TRANSPORT_KEY + "FF078069" + "FFFFFFFFFFFF"
    assert reader.ok(206)["retval"] == "0067305985"


def test_mifare_classic_wrong_key_trailer_change_and_a_4k_sector(card_readers):
    key33 = "334455667788"
    reader = card_readers({"cards": [
        {"type": "mifare1k", "uid": mifare.UID},
        {"type": "mifare4k", "uid": "5A5B5C5D", "sectors": [{"sector": 33, "keyA": key33}],
         "blocks": [{"block": 144, "data": "90" * 16}]}]})
    assert reader.ok(201, uid=mifare.UID)["retval"] is True
    assert mifare.read(reader, 1, key="FFFFFFFFFFF0") == {"ack": "207", "err": 0, "msg": "完成", "retval": -5,
                                                          "data": ""}
    assert mifare.read(reader, 1)["retval"] == -4
    assert mifare.read(reader, 1, reSelect=True)["retval"] == 64
    assert mifare.read(reader, 1, key="FFFFFFFFFFF0", reSelect=True)["retval"] == -5
    assert mifare.read(reader, 1)["retval"] == 64

    reader.ok(200, isWrite=True, isCheck=True)
    ctl = mifare.NEW_KEY_A + mifare.KEY_B_MANAGES + mifare.NEW_KEY_B
    assert reader.ok(209, sector=2, keyA=TRANSPORT_KEY, keyB=TRANSPORT_KEY, ctl=ctl)["retval"] == 1
    reply = mifare.read(reader, 2, pos=3, num=1, key=mifare.NEW_KEY_B, keyB=True, fill=True)
    assert reply["data"] == "000000000000" + mifare.KEY_B_MANAGES + mifare.NEW_KEY_B
    assert mifare.read(reader, 2, reSelect=True)["retval"] == -5
    assert reader.ok(209, sector=2, keyA=TRANSPORT_KEY, keyB=TRANSPORT_KEY, ctl=ctl)["retval"] == 2

    # The other card in the field, selected by its UID: the sectors of 16 blocks of a 4K card.
    assert reader.ok(201, uid="5A5B5C5D")["retval"] is True
    assert mifare.read(reader, 33, num=1, key=key33)["data"] == "90" * 16
    assert mifare.read(reader, 33, pos=15, num=1, key=key33, fill=True)["data"] == key33 + "FF078069" + "FF" * 6
    assert mifare.read(reader, 32)["retval"] == 256
    assert reader.ok(201, uid="0A0B0C0D")["retval"] is False
    assert mifare.read(reader, 1)["retval"] == -3


def test_page_tags_read_written_and_decoded_without_the_tag_commands(card_readers):
    reader = card_readers(page_tags.ntag("ntag213", pages=[{"page": 4, "data": "0303D00000FE0000"}]))
    assert reader.ok(1104) == {"ack": "1104", "err": 0, "msg": "完成", "retval": True, "uid": page_tags.UID,
                               "atqa": 0, "sak": 0}
    assert reader.ok(1105)["retval"] == "4142257347"
    assert page_tags.read(reader, 0, 4)["data"] == "04A1B29F" "C3D4E5F6" "04480000" "E1101200"
    assert page_tags.read(reader, 4, 5) == {"ack": "1106", "err": 0, "msg": "完成", "retval": 20,
                                            "data": "0303D00000FE0000" + "00" * 12}
    assert page_tags.write(reader, 10, 2, "0102030405060708") == 8
    assert page_tags.read(reader, 10, 3)["data"] == "0102030405060708" "00000000"
    assert page_tags.write(reader, 0, 1, "00000000") == 0
    assert page_tags.read(reader, 4, 1)["retval"] == -4
    assert page_tags.read(reader, 4, 1, reSelect=True)["retval"] == 4

    # The library carries none of the tag-specific commands.
    fast = reader.ok(1108, reSelect=True, page=0, num=4)
    assert (fast["retval"], fast["data"]) == (-2, "")
    auth = reader.ok(1109, pwd=page_tags.PASSWORD)
    assert (auth["retval"], auth["pack"]) == (False, 65535)
    version = reader.ok(1110)
    assert (version["retval"], version["data"]) == (False, "00" * 8)
    assert (reader.ok(1111)["cnt"], reader.ok(1112)["retval"]) == (0, False)

    # The configuration pages, the password pages (never read back) and both lock objects.
    page = page_tags.CONFIG_PAGES[213]
    assert reader.ok(1113, page=page)["cfg"] == {
        "mirrorConf": 0, "mirrorByte": 0, "strgModOn": True, "mirrorPage": 0, "auth0": 255, "safeRead": False,
        "lock": False, "nfcCntOn": False, "cntPwdOn": False, "authlim": 0, "vctid": 5}
    assert reader.ok(1115, page=page + 2, pwd=page_tags.PASSWORD, pack=0x8081)["retval"] == 8
    assert page_tags.read(reader, page + 2, 2)["data"] == "00" * 8
    keys = page_tags.lock_keys(213)
    assert reader.ok(1117, ver=213, lock={key: key == "L16_17" for key in keys})["retval"] == 4
    assert reader.ok(1116, ver=213)["lock"] == {"ver": 213, **{key: key == "L16_17" for key in keys}}
    assert page_tags.write(reader, 17, 1, "00000000", reSelect=True) == 0
    static = {key: key == "L9" for key in page_tags.STATIC_KEYS}
    assert reader.ok(1119, lock=static)["retval"] == 4
    assert reader.ok(1118)["lock"] == {"CB1": 0x04, "RSV": 0x48, **static}


def test_iso15693_block_commands_and_strategies(rl8000):
    client = rl8000.client
    rl8000.open_reader()
    rl8000.place(1)
    assert ok(client, 502, getState=False, blockAddr=1) == {"ack": "502", "err": 0, "msg": "完成", "retval": 0,
                                                           "data": "10111213"}
    assert retval(client, 503, blockAddr=2, data="A0 A1 A2 A3") == 0
    assert ok(client, 502, getState=True, blockAddr=2)["data"] == "00A0A1A2A3"
    assert retval(client, 502, getState=False, blockAddr=8) == 0x10

    # 505: one multiple-block read (0), single reads (1), multiple then single (2), single then multiple
    # (3 and above).
    for mode, sent in ((0, ["02230102"]), (1, ["022001", "022002", "022003"]), (2, ["02230102"]),
                       (3, ["022001", "022002", "022003"])):
        before = len(rl8000.requests())
        reply = ok(client, 505, mode=mode, getState=False, firstBlockAddr=1, blockNum=3)
        assert (reply["retval"], reply["data"]) == (0, "10111213A0A1A2A330313233"), mode
        assert rl8000.requests()[before:] == sent, mode
    # Past the end of the tag, mode 3's multiple-block read answers alone, without the blocks read before.
    assert ok(client, 505, mode=3, getState=False, firstBlockAddr=6, blockNum=3)["data"] == ""
    assert ok(client, 505, mode=2, getState=False, firstBlockAddr=6, blockNum=3)["data"] == "6061626370717273"
    before = len(rl8000.calls())
    for count in (0, 257):
        assert ok(client, 505, mode=1, getState=False, firstBlockAddr=0, blockNum=count)["retval"] == 2
        assert retval(client, 506, mode=1, firstBlockAddr=0, blockNum=count, data="00") == 2
    assert len(rl8000.calls()) == before

    # 506: blocks of 3 bytes the tag does not recognise (its error 2), then two blocks of 4.
    assert retval(client, 506, mode=1, firstBlockAddr=4, blockNum=2, data="AABBCCDDEEFF") == 2
    assert retval(client, 506, mode=1, firstBlockAddr=4, blockNum=2, data="B0B1B2B3C0C1C2C3") == 0
    assert rl8000.requests()[-2:] == ["022104B0B1B2B3", "022105C0C1C2C3"]
    assert retval(client, 506, mode=0, firstBlockAddr=6, blockNum=2, data="D0D1D2D3E0E1E2E3") == 0
    assert rl8000.last_request() == "02240601D0D1D2D3E0E1E2E3"
    assert ok(client, 505, mode=0, getState=False, firstBlockAddr=4, blockNum=4)["data"] == \
        "B0B1B2B3C0C1C2C3D0D1D2D3E0E1E2E3"

    # Locks and their security status.
    assert retval(client, 504, blockAddr=7) == 0
    assert retval(client, 504, blockAddr=7) == 0x11
    assert retval(client, 503, blockAddr=7, data="00000000") == 0x12
    assert ok(client, 514, firstBlockAddr=6, blockNum=2)["data"] == "0001"
    assert call(client, 503, blockAddr=7, data="0x")["err"] == 105


def test_iso15693_tag_commands_and_addressing_modes(rl8000):
    client = rl8000.client
    rl8000.open_reader()
    rl8000.place(1)
    assert retval(client, 509, afi=0x33) == 0
    assert retval(client, 510) == 0
    assert retval(client, 509, afi=0x34) == 0x12
    assert retval(client, 511, dsfid=0x44) == 0
    assert retval(client, 512) == 0
    assert retval(client, 512) == 0x11
    info = ok(client, 513)
    assert {k: info[k] for k in ("retval", "flags", "uid", "dsfid", "afi", "blockNum", "byteSize", "icRef")} == {
        "retval": 0, "flags": 15, "uid": TAG_UID, "dsfid": 0x44, "afi": 0x33, "blockNum": 8, "byteSize": 4,
        "icRef": 3}

    # Addressed: the UID in air order after the command.
    assert retval(client, 500, mode=1, uid=TAG_UID, dataRate=True, subCarrier=False) is True
    assert retval(client, 502, getState=False, blockAddr=0) == 0
    assert rl8000.last_request() == "2220" + TAG_UID + "00"
    # Quiet: only addressed requests reach the tag.
    assert retval(client, 501, uid=TAG_UID) == 0
    assert rl8000.last_request() == "2202" + TAG_UID
    assert retval(client, 500, mode=0, uid="00", dataRate=True, subCarrier=False) is True
    assert retval(client, 502, getState=False, blockAddr=0) == 0xFF
    assert retval(client, 500, mode=1, uid=TAG_UID, dataRate=True, subCarrier=False) is True
    assert retval(client, 508) == 0
    # Selected: the select flag, no UID.
    assert retval(client, 507, uid=TAG_UID) == 0
    assert retval(client, 500, mode=2, uid="00", dataRate=False, subCarrier=True) is True
    assert retval(client, 502, getState=False, blockAddr=1) == 0
    assert rl8000.last_request() == "112001"
    assert retval(client, 500, mode=3, uid="00", dataRate=False, subCarrier=False) is False

    # A UID that does not read is an error only where it is used.
    assert retval(client, 500, mode=0, uid="01020304050607", dataRate=True, subCarrier=False) is True
    assert call(client, 500, mode=1, uid="01020304050607", dataRate=True, subCarrier=False)["err"] == 105
    assert call(client, 501, uid="01020304050607")["err"] == 105
    assert call(client, 507, uid="zz")["err"] == 105
    assert call(client, 515)["err"] == 103
    assert rl8000.service.wait_log("Iso15693 gcode 515 fail")


def test_icode_sli_commands(rl8000):
    client = rl8000.client
    rl8000.open_reader()
    rl8000.place(2)
    # EAS: the alarm answers only while EAS is set.
    assert retval(client, 600) == 0
    alarm = ok(client, 603)
    assert alarm["retval"] == 0 and len(alarm["data"]) == 64
    assert retval(client, 601) == 0
    assert ok(client, 603) == {"ack": "603", "err": 0, "msg": "完成", "retval": 0xFF, "data": ""}
    assert retval(client, 602) == 0
    assert retval(client, 600) == 0x12

    # Passwords go XORed with the random pair: 0A^12 0B^34 0C^12 0D^34.
    assert retval(client, 604, type=2) == 2
    assert retval(client, 604, type=1) == 0x0F
    assert retval(client, 605, pwd="0A0B0C0D", id=0x10) == 0
    assert rl8000.requests()[-2:] == ["02B21D", "02B31D10183F1E39"]
    assert retval(client, 604, type=1) == 0
    assert rl8000.last_request() == "42A61D"
    assert retval(client, 605, pwd="11223344", id=2) == 0
    assert retval(client, 606, pwd="55667788", id=2) == 0
    assert retval(client, 607, id=2) == 0
    assert retval(client, 606, pwd="55667788", id=2) == 0x12
    assert call(client, 605, pwd="0A0B0C", id=0x10)["err"] == 105

    # Configuration, D5 (not supported by this tag), BC (always addressed; the tag then hears only
    # addressed requests).
    assert retval(client, 612, authStartAddr=0x10) == 0
    assert rl8000.last_request() == "02C21D0F000010EF"
    assert ok(client, 611)["authStartAddr"] == 0x10
    assert retval(client, 610, blockAddr=5, data="AABB") == 1
    assert rl8000.last_request() == "02D51D05AABB"
    assert retval(client, 609, uid=SLI_UID) == 0
    assert rl8000.last_request() == "22BC1D" + SLI_UID
    assert retval(client, 600) == 0xFF

    # Addressed: the stored UID follows the maker code; the SLI tag's 28 blocks of 4 bytes.
    assert retval(client, 500, mode=1, uid=SLI_UID, dataRate=True, subCarrier=False) is True
    assert retval(client, 601) == 0x12
    assert rl8000.last_request() == "22A31D" + SLI_UID
    info = ok(client, 513)
    assert (info["blockNum"], info["byteSize"]) == (28, 4)

    # Destroyed with its password, the tag never answers again.
    assert retval(client, 608, pwd="D0D1D2D4") == 0xFF
    assert retval(client, 608, pwd="D0D1D2D3") == 0
    assert retval(client, 611) == 0xFF
    assert call(client, 613)["err"] == 103
    assert rl8000.service.wait_log("IcodeSli gcode 613 fail")


ISO15693_REQUESTS = [
    (501, {"uid": TAG_UID}), (502, {"getState": False, "blockAddr": 0}),
    (503, {"blockAddr": 0, "data": "00000000"}), (504, {"blockAddr": 0}),
    (505, {"mode": 1, "getState": False, "firstBlockAddr": 0, "blockNum": 1}),
    (506, {"mode": 1, "firstBlockAddr": 0, "blockNum": 1, "data": "00000000"}), (507, {"uid": TAG_UID}),
    (508, {}), (509, {"afi": 0}), (510, {}), (511, {"dsfid": 0}), (512, {}), (513, {}),
    (514, {"firstBlockAddr": 0, "blockNum": 1}),
]
SLI_REQUESTS = [
    (600, {}), (601, {}), (602, {}), (603, {}), (604, {"type": 0}), (605, {"pwd": "00000000", "id": 16}),
    (606, {"pwd": "00000000", "id": 16}), (607, {"id": 16}), (608, {"pwd": "00000000"}), (609, {"uid": SLI_UID}),
    (610, {"blockAddr": 0, "data": "00"}), (611, {}), (612, {"authStartAddr": 16}),
]


def test_other_device_types_answer_253(service):
    client = service.session()
    try:
        ok(client, 100, rfIdx=0, devType=3)
        ok(client, 100, rfIdx=1, devType=1)
        assert retval(client, 500, mode=0, uid=TAG_UID, dataRate=True, subCarrier=False) is False
        for code, fields in ISO15693_REQUESTS:
            assert retval(client, code, **fields) == 253, code
        for code, fields in SLI_REQUESTS:
            assert retval(client, code, rfIdx=1, **fields) == 253, code
        assert call(client, 502, rfIdx=2, getState=False, blockAddr=0)["err"] == 102
        assert call(client, 600, rfIdx=6)["err"] == 109
    finally:
        client.close()


@pytest.mark.parametrize("message", [
    {"code": 502, "blockAddr": 0},
    {"code": 505, "mode": 1.5, "getState": False, "firstBlockAddr": 0, "blockNum": 1},
    {"code": 605, "pwd": 1234, "id": 16},
    {"code": 612},
])
def test_bad_fields_close_the_connection(service, message):
    client = service.session()
    try:
        ok(client, 100, devType=255)
        client.send({"ack": "bad", "rfIdx": 0, **message})
        assert client.closed_after()
    finally:
        client.close()


def test_a_missing_library_fails_open_cleanly(make_service, tmp_path):
    # A copy of the program in a folder without the libraries, which the loader's path does not reach.
    alone = tmp_path / "alone"
    alone.mkdir()
    shutil.copy2(BUILD / "vorodor", alone / "vorodor")
    service = make_service(binary=alone / "vorodor", env={"VORODOR_SIM_RFID_SERIAL": SERIAL})
    client = service.session()
    try:
        ok(client, 100, devType=255)
        assert retval(client, 105, open=True) == 0
        assert retval(client, 101) == 255
        assert ok(client, 108) == {"ack": "108", "err": 0, "msg": "完成", "retval": False, "ver": ""}
        assert retval(client, 111, ms=10) is False
        assert retval(client, 112) is False
        assert retval(client, 502, getState=False, blockAddr=0) == 253
        assert retval(client, 205) is False
        assert retval(client, 207, reSelect=True, sector=1, pos=0, num=0, pwd=TRANSPORT_KEY, keyB=False,
                      fill=False) == -3
        assert retval(client, 1100, uid="04A1B2C3D4E5F6") is False
        assert call(client, 117, ms=0, evt=True)["err"] == 106
        ok(client, 113, enable=True, limit=0)
        assert retval(client, 116) == []
    finally:
        client.close()
