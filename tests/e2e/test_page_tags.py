"""Type-A page tags (codes 1100..1119) through the running service on a KS, a TD and an LX reader of the
emulator: pages read and written, the TD family's tag commands (FAST_READ, PWD_AUTH, counter, signature,
version) and their absence on the others, the configuration and password pages, the lock objects of
each model, a tag taken away in mid-write, and the field checks."""
import pytest

from memory_card_readers import ACKNOWLEDGED_KINDS, READER_KINDS, card_reader_factory

UID = "04A1B2C3D4E5F6"
# What a PV-family reader sees of it: cascade level 1.
PV_UID = "8804A1B2"
PASSWORD = "11223344"
SIGNATURE = "".join(f"{n:02X}" for n in range(32))
LOCK_PAGES = {213: 0x28, 215: 0x82, 216: 0xE2}
CONFIG_PAGES = {213: 0x29, 215: 0x83, 216: 0xE3}


def lock_keys(ver):
    """The dynamic lock bits of a model, named by the pages they lock, in bit order."""
    if ver == 213:
        return ([f"L{p}_{p + 1}" for p in range(16, 40, 2)] + [f"BL{p}_{p + 3}" for p in range(16, 40, 4)])
    last = {215: 129, 216: 225}[ver]
    locks = [f"L{p}_{min(p + 15, last)}" for p in range(16, last + 1, 16)]
    blocks = [f"BL{p}_{min(p + 31, last)}" for p in range(16, last + 1, 32)]
    return locks + blocks


STATIC_KEYS = ["BL3", "BL4_9", "BL10_15"] + [f"L{n}" for n in range(3, 16)]


def ntag(kind="ntag215", **presets):
    return {"cards": [{"type": kind, "uid": UID, **presets}]}


@pytest.fixture(params=READER_KINDS)
def readers(request, make_service, tmp_path):
    make, made = card_reader_factory(request.param, make_service, tmp_path)
    yield make
    for reader in made:
        reader.close()


def read(reader, page, num, reSelect=False):
    return reader.ok(1106, reSelect=reSelect, page=page, num=num)


def write(reader, page, num, data, reSelect=False):
    return reader.ok(1107, reSelect=reSelect, page=page, num=num, data=data)["retval"]


def test_pages_read_and_written(readers):
    reader = readers(ntag(pages=[{"page": 4, "data": "0303D00000FE0000"}]))
    uid = PV_UID if reader.pv_family else UID
    assert reader.ok(1104) == {"ack": "1104", "err": 0, "msg": "完成", "retval": True, "uid": uid, "atqa": 0x44,
                               "sak": 0}
    assert reader.ok(1102)["retval"] is True
    assert reader.ok(1103)["retval"] == uid
    assert reader.ok(1105)["retval"] == ("2996896904" if reader.pv_family else "4142257347")

    # The serial number with its check bytes, the internal byte, the static lock bytes, the CC.
    assert read(reader, 0, 4)["data"] == "04A1B29F" "C3D4E5F6" "04480000" "E1103E00"
    assert read(reader, 4, 5) == {"ack": "1106", "err": 0, "msg": "完成", "retval": 20,
                                  "data": "0303D00000FE0000" + "00" * 12}
    assert read(reader, 4, 0)["data"] == "0303D000"
    assert read(reader, 250, 8)["retval"] == -1
    # The last page (PACK, read as zeros): the READ there rolls over, only the page asked is kept.
    assert read(reader, 0x86, 1)["data"] == "00000000"

    assert write(reader, 10, 2, "0102030405060708") == 8
    assert read(reader, 10, 3)["data"] == "0102030405060708" "00000000"
    assert write(reader, 10, 2, "01020304") == -2
    assert write(reader, 10, 1, "") == -1
    assert write(reader, 255, 2, "00" * 8) == -1
    # Page 0 is read-only: nothing written, and the tag must be selected again.
    assert write(reader, 0, 1, "00000000") == 0
    assert read(reader, 4, 1)["retval"] == -4
    assert read(reader, 4, 1, reSelect=True)["retval"] == 4

    reader.ok(1101)
    assert reader.ok(1102)["retval"] is False
    assert read(reader, 4, 1)["retval"] == -3
    assert reader.ok(1100, uid=uid)["retval"] is True
    assert read(reader, 4, 1)["data"] == "0303D000"


def test_tag_commands_and_a_password_protected_page(readers):
    reader = readers(ntag("ntag216", password=PASSWORD, pack="8081", auth0=16, nfcCounter=True, counter=197120,
                          signature=SIGNATURE, pages=[{"page": 16, "data": "CAFEBABE"}]))
    reader.ok(1104)
    if not reader.tag_commands:
        fast = reader.ok(1108, reSelect=True, page=0, num=4)
        assert (fast["retval"], fast["data"]) == (-2, "")
        auth = reader.ok(1109, pwd=PASSWORD)
        assert (auth["retval"], auth["pack"]) == (False, 65535)
        version = reader.ok(1110)
        assert (version["retval"], version["data"], version["size"]) == (False, "00" * 8, 0)
        counter = reader.ok(1111)
        assert (counter["retval"], counter["cnt"]) == (False, 0)
        signature = reader.ok(1112)
        assert (signature["retval"], signature["data"]) == (False, "")
        # The pages themselves are there all the same.
        assert read(reader, 16, 1, reSelect=True)["data"] == "CAFEBABE"
        return

    # The first READ after power-up counts.
    assert read(reader, 0, 4)["retval"] == 16
    assert reader.ok(1111) == {"ack": "1111", "err": 0, "msg": "完成", "retval": True, "cnt": 197121}
    assert reader.ok(1110) == {"ack": "1110", "err": 0, "msg": "完成", "retval": True, "data": "0004040201001303",
                               "fixed": 0, "vendor": 4, "type": 4, "subType": 2, "major": 1, "minor": 0,
                               "size": 0x13, "protocol": 3}
    assert reader.ok(1112)["data"] == SIGNATURE
    fast = reader.ok(1108, reSelect=False, page=0, num=4)
    assert (fast["retval"], fast["data"]) == (16, read(reader, 0, 4)["data"])
    assert reader.ok(1108, reSelect=False, page=0, num=20)["retval"] == 64
    assert reader.ok(1108, reSelect=False, page=250, num=10)["retval"] == -1

    # From AUTH0 on, writing needs the password.
    assert write(reader, 16, 1, "00000000", reSelect=True) == 0
    wrong = reader.ok(1109, pwd="44332211")
    assert (wrong["retval"], wrong["pack"]) == (False, 65535)
    right = reader.ok(1109, pwd=PASSWORD)
    assert (right["retval"], right["pack"]) == (True, 0x8081)
    assert write(reader, 16, 1, "0BADF00D") == 4
    assert read(reader, 16, 1)["data"] == "0BADF00D"


def test_configuration_and_password_pages(readers):
    reader = readers(ntag("ntag213"))
    reader.ok(1104)
    page = CONFIG_PAGES[213]
    delivered = {"mirrorConf": 0, "mirrorByte": 0, "strgModOn": True, "mirrorPage": 0, "auth0": 255,
                 "safeRead": False, "lock": False, "nfcCntOn": False, "cntPwdOn": False, "authlim": 0, "vctid": 5}
    assert reader.ok(1113, page=page) == {"ack": "1113", "err": 0, "msg": "完成", "retval": 8, "cfg": delivered}

    assert reader.ok(1115, page=page + 2, pwd=PASSWORD, pack=0x8081)["retval"] == 8
    # PWD and PACK never read back.
    assert read(reader, page + 2, 2)["data"] == "00" * 8
    if reader.tag_commands:
        assert reader.ok(1109, pwd=PASSWORD)["pack"] == 0x8081

    # The password pages alone protected, reads too: CFG0 and CFG1 stay readable.
    changed = {"mirrorConf": 1, "mirrorByte": 2, "strgModOn": False, "mirrorPage": 0x10, "auth0": page + 2,
               "safeRead": True, "lock": False, "nfcCntOn": True, "cntPwdOn": True, "authlim": 3, "vctid": 5}
    assert reader.ok(1114, page=page, cfg=changed)["retval"] == 8
    assert read(reader, page, 2)["data"] == "6000102B" "9B050000"
    assert reader.ok(1113, page=page)["cfg"] == changed
    # Numbers go in by their low bits; bits no field names are written as 0.
    assert reader.ok(1114, page=page, cfg={**delivered, "mirrorConf": 7, "authlim": 9})["retval"] == 8
    assert read(reader, page, 2)["data"] == "C40000FF" "01050000"


@pytest.mark.parametrize("ver", sorted(LOCK_PAGES))
def test_dynamic_lock_objects_of_each_model(readers, ver):
    reader = readers(ntag(f"ntag{ver}"))
    reader.ok(1104)
    keys = lock_keys(ver)
    assert reader.ok(1116, ver=ver)["lock"] == {"ver": ver, **{key: False for key in keys}}

    locks = [key for key in keys if key.startswith("L")]
    blocks = [key for key in keys if key.startswith("BL")]
    # The first pages' lock bit, the last lock bit and the last block-lock bit.
    chosen = {locks[0], locks[-1], blocks[-1]}
    assert reader.ok(1117, ver=ver, lock={key: key in chosen for key in keys})["retval"] == 4
    last_bit = len(locks) - 1
    expected = [1 | (1 << last_bit if last_bit < 8 else 0), (1 << (last_bit - 8)) if last_bit >= 8 else 0,
                1 << (len(blocks) - 1), 0xBD]
    assert read(reader, LOCK_PAGES[ver], 1)["data"] == "".join(f"{b:02X}" for b in expected)
    assert reader.ok(1116, ver=ver)["lock"] == {"ver": ver, **{key: key in chosen for key in keys}}
    # Pages 16 and 17 are locked now.
    assert write(reader, 17, 1, "00000000", reSelect=True) == 0

    assert reader.call(1116, ver=214)["err"] == 112
    assert reader.call(1117, ver=214, lock={key: False for key in keys})["err"] == 112


def test_static_lock_object(readers):
    reader = readers(ntag("ntag215"))
    reader.ok(1104)
    unlocked = {"CB1": 0x04, "RSV": 0x48, **{key: False for key in STATIC_KEYS}}
    assert reader.ok(1118) == {"ack": "1118", "err": 0, "msg": "完成", "retval": 4, "lock": unlocked}
    assert reader.ok(1119, lock={**{key: False for key in STATIC_KEYS}, "L4": True, "L9": True})["retval"] == 4
    assert reader.ok(1118)["lock"] == {**unlocked, "L4": True, "L9": True}
    assert write(reader, 4, 1, "00000000", reSelect=True) == 0
    assert write(reader, 10, 1, "00000000") == 4


@pytest.fixture(params=ACKNOWLEDGED_KINDS)
def timed_readers(request, make_service, tmp_path):
    make, made = card_reader_factory(request.param, make_service, tmp_path)
    yield make
    for reader in made:
        reader.close()


def test_a_tag_taken_away_in_mid_read_or_write(timed_readers):
    reader = timed_readers(ntag(pages=[{"page": 4, "data": "11" * 16 + "22" * 16}]))
    reader.ok(1104)
    # One READ of four pages is answered: those pages, and the tag must be selected again.
    reader.control("remove 0 after 1")
    assert read(reader, 4, 8) == {"ack": "1106", "err": 0, "msg": "完成", "retval": 16, "data": "11" * 16}
    assert read(reader, 4, 1)["retval"] == -4
    reader.control("place 0")
    assert read(reader, 4, 1, reSelect=True)["retval"] == 4
    # Each page is a two-part WRITE: the tag goes after the first part of the second page.
    reader.control("remove 0 after 3")
    assert write(reader, 4, 3, "33" * 12, reSelect=False) == 4
    assert read(reader, 4, 1, reSelect=True)["retval"] == -4
    reader.control("place 0")
    assert read(reader, 4, 3, reSelect=True)["data"] == "33333333" "11111111" "11111111"


READ_FIELDS = {"reSelect": False, "page": 4, "num": 1}
CFG = {"mirrorConf": 0, "mirrorByte": 0, "strgModOn": True, "mirrorPage": 0, "auth0": 255, "safeRead": False,
       "lock": False, "nfcCntOn": False, "cntPwdOn": False, "authlim": 0, "vctid": 5}


@pytest.mark.parametrize("message", [
    {"code": 1100},
    {"code": 1106, "reSelect": False, "page": 4},
    {"code": 1106, **READ_FIELDS, "page": "4"},
    {"code": 1107, **READ_FIELDS, "data": 5},
    {"code": 1108, **READ_FIELDS, "reSelect": None},
    {"code": 1109, "pwd": 11223344},
    {"code": 1113, "page": -1},
    {"code": 1114, "page": 41, "cfg": {key: value for key, value in CFG.items() if key != "vctid"}},
    {"code": 1114, "page": 41, "cfg": {**CFG, "lock": 0}},
    {"code": 1114, "page": 41, "cfg": "040000FF"},
    {"code": 1115, "page": 43, "pwd": "11223344", "pack": -1},
    {"code": 1116, "ver": "213"},
    {"code": 1117, "ver": 213, "lock": {key: False for key in lock_keys(213)[1:]}},
    {"code": 1117, "ver": 213},
    {"code": 1119, "lock": {key: False for key in STATIC_KEYS if key != "L15"}},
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
    ({"code": 1100, "uid": "00" * 11}, 105),
    ({"code": 1107, **READ_FIELDS, "data": "0Z"}, 105),
    ({"code": 1109, "pwd": "112233"}, 105),
    ({"code": 1115, "page": 43, "pwd": "1122334455", "pack": 0}, 105),
    ({"code": 1116, "ver": 214}, 112),
    ({"code": 1117, "ver": -213, "lock": {}}, 112),
    ({"code": 1106, **READ_FIELDS, "rfIdx": 6}, 109),
    ({"code": 1106, **READ_FIELDS, "rfIdx": 1}, 102),
    ({"code": 1120}, 103),
    ({"code": 1198}, 103),
])
def test_values_that_do_not_fit_are_answered_with_their_error(session, message, err):
    session.call({"ack": "c", "code": 100, "rfIdx": 0, "devType": 2})
    reply = session.call({"ack": "e", "rfIdx": 0, **message})
    assert reply["err"] == err, reply
    assert "retval" not in reply


def test_unknown_codes_are_logged_under_the_group(service, session):
    session.call({"ack": "c", "code": 100, "rfIdx": 0, "devType": 2})
    assert session.call({"ack": "u", "code": 1150, "rfIdx": 0})["err"] == 103
    assert service.wait_log("PageTagTypeA gcode 1150 fail")
