"""ISO 7816 (800..809), FM COS (900..904) and the PBOC purse (1000..1010) through the running service on
the emulator's TD and LX readers: a fresh card personalised by the page (erase, DF, EFs, purses, keys
written in the clear, MACed and enciphered), its files with SFI addressing, then a whole purse life
cycle on it with every MAC and TAC checked by the card, the PIN and blocking commands, a card taken away
between the two steps of a transaction, and the local checks and field errors."""
import pytest

from cpu_cards import (CPU_READER_KINDS, LOCAL_FAILURE, NO_ANSWER, SUCCESS, CpuReader, PageKeyProvider,
                       card_mac, cpu_card, key, page_key, safe, sw)

MASTER = "00112233445566778899AABBCCDDEEFF"
LOAD_KEY = "1111111111111111AAAAAAAAAAAAAAAA"
PURCHASE_KEY = "2222222222222222BBBBBBBBBBBBBBBB"
TAC_KEY = "3333333333333333CCCCCCCCCCCCCCCC"
LINE_KEY = "4444444444444444DDDDDDDDDDDDDDDD"
AID = b"VORODOR.APP1".hex().upper()
TERMINAL = "112233445566"
ED, EP = 1, 2


@pytest.fixture(params=CPU_READER_KINDS)
def cpu_readers(request, make_service, tmp_path):
    made = []

    def make(scenario=None, provider=None):
        reader = CpuReader(request.param, scenario or cpu_card(), make_service, tmp_path, provider)
        made.append(reader)
        return reader

    yield make
    for reader in made:
        reader.close()


def cos(reader, code, **fields):
    fields.setdefault("cpuId", 0)
    return reader.call(code, **fields)


def ok(reader, code, **fields):
    reply = cos(reader, code, **fields)
    assert reply["err"] == 0, reply
    return reply


def status(reader, code, **fields):
    return ok(reader, code, **fields)["retval"]


def add_key(reader, key_type, key_id, value, use=0xF0, ren=0xF0, pow=0, err=0, enc=False, mac=False, alg=2,
            **extra):
    return status(reader, 904, oldType=1, id=key_id, type=key_type, use=use, ren=ren, pow=pow, err=err,
                  attr={"enc": enc, "mac": mac}, key=key(value, alg=alg), **extra)


def personalise(reader):
    """What an issuer's page does to a fresh card; every step must succeed."""
    reader.activate()
    reply = ok(reader, 801, fid=0x3F00)
    assert reply["fci"].get("df") == b"1PAY.SYS.DDF01".hex().upper(), reply
    assert status(reader, 900) == SUCCESS
    assert status(reader, 902, type=0x3F, fid=0, size=0x30, read=0x01, write=0xF0) == SUCCESS
    assert add_key(reader, 0x39, 0, MASTER, pow=1, err=0x33) == SUCCESS
    assert status(reader, 901, aid=AID, fid=0x1001, size=0x0800, create=0xF0, erase=0xF0, sfi=0x15) == SUCCESS
    assert status(reader, 902, type=0x3F, fid=0, size=0x0120, read=0x01, write=0xF0) == SUCCESS
    assert add_key(reader, 0x36, 0, LINE_KEY) == SUCCESS
    # Added under line protection from here on: MACed by the key file's line key 36/00.
    line = safe(key(LINE_KEY))
    assert add_key(reader, 0x3A, 0, "123456", ren=0xEF, pow=1, err=0x33, alg=1, safe=line) == SUCCESS
    assert add_key(reader, 0x39, 0, MASTER, pow=1, err=0x33, safe=line) == SUCCESS
    for key_type in (0x37, 0x38):
        assert add_key(reader, key_type, 0, LINE_KEY, safe=line) == SUCCESS
    # The load key may be replaced only MACed and enciphered.
    assert add_key(reader, 0x3E, 1, "00" * 16, pow=1, enc=True, mac=True) == SUCCESS
    for key_type, value in ((0x3F, PURCHASE_KEY), (0x3D, LOAD_KEY), (0x3C, LOAD_KEY), (0x34, TAC_KEY)):
        assert add_key(reader, key_type, 0 if key_type == 0x34 else 1, value, pow=1) == SUCCESS
    replaced = status(reader, 904, oldType=0x3E, id=1, type=0x3E, use=0xF0, ren=0xF0, pow=1, err=0,
                      attr={"enc": True, "mac": True}, key=key(LOAD_KEY), safe=safe(key(LINE_KEY), enc=True))
    assert replaced == SUCCESS
    # 0015: MACed writes; 0016: five fixed records of 8 bytes; 0018: the cyclic transaction log.
    assert status(reader, 902, type=0x28, fid=0x15, size=30, read=0xF0, write=0xF0,
                  attr={"macr": False, "macw": True, "enc": False, "idr": 0, "idw": 0}) == SUCCESS
    assert status(reader, 902, type=0x2A, fid=0x16, size=0x0508, read=0xF0, write=0xF0) == SUCCESS
    assert status(reader, 902, type=0x2E, fid=0x18, size=0x0A17, read=0xF0, write=0xEF) == SUCCESS
    assert status(reader, 903, type=ED, use=0xF1, sfi=0x18) == SUCCESS
    assert status(reader, 903, type=EP, use=0xF0, sfi=0x18) == SUCCESS
    for record in range(5):
        assert status(reader, 807, sfid=0x16, data="%02X" % record * 8) == SUCCESS


def enter_application(reader, pin="123456"):
    reply = ok(reader, 801, fid=0, aid=AID)
    assert reply["retval"] == SUCCESS
    assert reply["fci"] == {"df": AID, "private": "880115", "sfi": 0x15}
    assert status(reader, 803, id=0, pin=pin) == SUCCESS


def order(money, **extra):
    return {"number": TERMINAL, "money": money, "times": 0, **extra}


def transaction(reader, tx_type, money, key_value, key_id=1, tac=TAC_KEY, wrong_mac2=False):
    """Both steps; the card checks MAC2 (or MAC1 of a debit), the service MAC1 and the TAC."""
    first = ok(reader, 1008, type=tx_type, id=key_id, key=key_value if isinstance(key_value, dict) else key(key_value),
               keyTac=tac if isinstance(tac, dict) else key(tac), orderData=order(money))
    assert first["retval"] == SUCCESS, first
    data = first["orderData"]
    assert data["REQ"]["tmpAlg"] == 2 and len(data["REQ"]["tmpKey"]) == 16
    if wrong_mac2:
        data["REQ"]["tmpKey"] = "00" * 8
    second = ok(reader, 1009, orderData=data)
    return first, second


def balance(reader, purse):
    reply = ok(reader, 1006, type=purse)
    assert reply["retval"] == SUCCESS
    return reply["money"]


def proof(reader, tx_type, seq):
    reply = ok(reader, 1007, type=tx_type, seq=seq)
    return reply["retval"], reply["mac"], reply["tac"]


def test_personalised_files_with_sfi_addressing(cpu_readers):
    reader = cpu_readers()
    personalise(reader)
    enter_application(reader)
    challenge = ok(reader, 800, is32=True)
    assert challenge["retval"] == SUCCESS and len(challenge["data"]) == 8
    assert len(ok(reader, 800, is32=False)["data"]) == 16
    assert status(reader, 802, id=0, key=key(MASTER)) == SUCCESS
    assert status(reader, 802, id=0, key=key("01" * 16)) == sw(0x63, 0xC2)
    # Binary 0015 by SFI: a plain write is refused, a MACed one taken, and read back by SFI 0 too.
    assert status(reader, 805, sfid=0x15, pos=2, data="A1A2") == sw(0x69, 0x87)
    assert status(reader, 805, sfid=0x15, pos=2, data="A1A2", safe=safe(key(LINE_KEY))) == SUCCESS
    assert ok(reader, 808, sfid=0x15, pos=0, size=4)["data"] == "0000A1A2"
    assert ok(reader, 808, sfid=0, pos=2, size=2)["data"] == "A1A2"
    # Records of 0016: by number, replaced, appended past the count refused.
    assert ok(reader, 809, sfid=0x16, id=3, mode=4, size=8)["data"] == "02" * 8
    assert status(reader, 806, sfid=0x16, id=3, mode=4, data="AB" * 8) == SUCCESS
    assert ok(reader, 809, sfid=0x16, id=3, mode=4, size=0)["data"] == "AB" * 8
    assert status(reader, 807, sfid=0x16, data="CD" * 8) == sw(0x6A, 0x84)
    # A MACed read: the card's response MAC checked and removed.
    assert ok(reader, 809, sfid=0x16, id=1, mode=4, size=8, safe=safe(key(LINE_KEY)))["data"] == "00" * 8
    # INTERNAL AUTHENTICATE has no key 30 on this card.
    assert status(reader, 804, id=0, type=0, data="0011223344556677") == sw(0x6A, 0x88)


@pytest.mark.parametrize("code, fields", [
    (805, {"sfid": 0, "pos": 0x8000, "data": "00"}),
    (805, {"sfid": 5, "pos": 256, "data": "00"}),
    (805, {"sfid": 32, "pos": 0, "data": "00"}),
    (805, {"sfid": 5, "pos": 0, "data": "00" * 253}),
    (806, {"sfid": 32, "id": 1, "mode": 4, "data": "00"}),
    (807, {"sfid": 1, "data": "00" * 253}),
    (808, {"sfid": 1, "pos": 0, "size": 253}),
    (809, {"sfid": 32, "id": 1, "mode": 4, "size": 1}),
    (803, {"id": 0, "pin": "12a4"}),
    (804, {"id": 0, "type": 0, "data": "00" * 251}),
    (801, {"fid": 0, "aid": "00" * 17}),
    (801, {"fid": 0, "aid": ""}),
    (901, {"aid": "00" * 17, "fid": 0x1002, "size": 0x100, "create": 0xF0, "erase": 0xF0, "sfi": 1}),
    (903, {"type": 1, "use": 0xF0, "sfi": 32}),
    (904, {"oldType": 1, "id": 0, "type": 0x3A, "use": 0, "ren": 0, "pow": 0, "err": 0,
           "attr": {"enc": False, "mac": False}, "key": key("12345678901234", alg=1)}),
    (904, {"oldType": 1, "id": 0, "type": 0x39, "use": 0, "ren": 0, "pow": 0, "err": 0,
           "attr": {"enc": False, "mac": False}, "key": key("1234", alg=1)}),
    (904, {"oldType": 1, "id": 0, "type": 0x39, "use": 0, "ren": 0, "pow": 0, "err": 0,
           "attr": {"enc": False, "mac": False}, "key": key("raw text", alg=3)}),
    (1000, {"id": 0, "oldPin": "12x4", "newPin": "1234"}),
    (1008, {"type": 8, "id": 1, "key": key(LOAD_KEY), "orderData": order(1)}),
    (1008, {"type": 7, "id": 1, "key": key(LOAD_KEY), "orderData": order(1 << 24)}),
    (1010, {"sfid": 32, "id": 1, "mode": 4, "data": "00"}),
])
def test_local_checks_answer_6a86_without_an_exchange(make_service, tmp_path, code, fields):
    """No card is even active: a check that let the command through would report FF FF instead."""
    reader = CpuReader("lx", cpu_card(), make_service, tmp_path)
    try:
        assert status(reader, code, **fields) == LOCAL_FAILURE
    finally:
        reader.close()


def test_select_without_a_card_and_the_field_errors(make_service, tmp_path):
    reader = CpuReader("lx", cpu_card(), make_service, tmp_path)
    try:
        assert status(reader, 801, fid=0x3F00) == NO_ANSWER
        assert cos(reader, 801, fid=0, aid="0G")["err"] == 105
        assert cos(reader, 800, is32=True, cpuId=2)["err"] == 113
        assert cos(reader, 800, is32=True, rfIdx=6)["err"] == 109
        # The Type-B placeholder sends nothing and reports 00 00.
        assert status(reader, 800, is32=True, cpuId=1) == 0
        for code, group in ((810, "Cos7816"), (905, "CosFm2"), (1011, "CosPboc2")):
            assert cos(reader, code)["err"] == 103
            reader.service.wait_log(f"{group} gcode {code} fail")
        assert cos(reader, 1009)["err"] == 112
        bad_time = order(1, REQ={"type": 2, "oldBalance": 0, "newBalance": 1, "seq": 1, "keyVer": 1, "keyFlag": 0,
                                 "bcdTime": "202601010000", "tmpAlg": 2, "tmpKey": "00" * 8, "limit": 0, "tac": 0,
                                 "mac": 0})
        assert cos(reader, 1009, orderData=bad_time)["err"] == 105
        assert cos(reader, 1008, type=2, id=1, key=key(LOAD_KEY), orderData=order(1, number="1122"))["err"] == 105
        # A session key of another kind is refused before any exchange.
        bad_time["REQ"]["bcdTime"] = "20260101000000"
        bad_time["REQ"]["tmpAlg"] = 1
        assert status(reader, 1009, orderData=bad_time) == LOCAL_FAILURE
    finally:
        reader.close()


@pytest.mark.parametrize("code, fields", [
    (800, {}),
    (801, {"aid": "00"}),
    (801, {"fid": 0, "name": 5}),
    (805, {"sfid": 1, "pos": 0, "data": "00", "safe": {"enc": False, "mac": True}}),
    (902, {"type": 0x28, "fid": 1, "size": 1, "read": 0, "write": 0, "attr": {"macr": True}}),
    (904, {"oldType": 1, "id": 0, "type": 0x39, "use": 0, "ren": 0, "pow": 0, "err": 0, "key": key("00" * 8)}),
    (1008, {"type": 2, "id": 1, "key": key(LOAD_KEY)}),
    (1008, {"type": 2, "id": 1, "key": key(LOAD_KEY), "orderData": {"number": TERMINAL, "money": -1, "times": 0}}),
    (1008, {"type": 2, "id": 1, "key": {"alg": 2}, "orderData": order(1)}),
    (1008, {"type": 2, "id": 1, "key": key(LOAD_KEY), "keyTac": {"param": "00"}, "orderData": order(1)}),
    (1010, {"sfid": 1, "id": 1, "mode": 4, "data": "00", "safe": {"enc": False, "mac": True, "key": {"alg": 2}}}),
    (1009, {"orderData": order(1)}),
    (1009, {"orderData": "x"}),
    (1001, {"id": 0, "pin": "1234"}),
    (1004, {"key": key(MASTER)}),
])
def test_malformed_requests_close_the_connection(make_service, tmp_path, code, fields):
    reader = CpuReader("lx", cpu_card(), make_service, tmp_path)
    try:
        reader.client.send({"ack": "bad", "code": code, "rfIdx": 0, "cpuId": 0, **fields})
        assert reader.client.closed_after()
    finally:
        reader.close()


def test_purse_life_cycle_on_a_personalised_card(cpu_readers):
    reader = cpu_readers()
    personalise(reader)
    enter_application(reader)
    assert balance(reader, ED) == 0 and balance(reader, EP) == 0

    # Loads: MAC1 checked by the service, MAC2 by the card, the card's TAC equal to the expected one.
    for purse, amount in ((ED, 5000), (EP, 3000)):
        first, second = transaction(reader, purse, amount, LOAD_KEY)
        req, commit = second["orderData"]["REQ"], second["orderData"]["Commit"]
        assert second["retval"] == SUCCESS
        assert commit["tac"] == req["tac"] != 0
        assert (req["oldBalance"], req["newBalance"]) == (0, amount)
        assert proof(reader, purse, req["seq"])[::2] == (SUCCESS, commit["tac"])
    assert balance(reader, ED) == 5000 and balance(reader, EP) == 3000

    # Debits: the card's MAC2 equals the one the service expected, and so does the TAC.
    for tx_type, purse, amount, left in ((5, ED, 700, 4300), (4, ED, 300, 4000), (6, EP, 1000, 2000)):
        first, second = transaction(reader, tx_type, amount, PURCHASE_KEY)
        req, commit = second["orderData"]["REQ"], second["orderData"]["Commit"]
        assert second["retval"] == SUCCESS, second
        assert commit["mac"] == req["mac"] != 0 and commit["tac"] == req["tac"] != 0
        assert balance(reader, purse) == left
        assert proof(reader, tx_type, req["seq"]) == (SUCCESS, commit["mac"], commit["tac"])

    # A CAPP purchase on the EP: its record cache is written by the good DEBIT only.
    first = ok(reader, 1008, type=9, id=1, key=key(PURCHASE_KEY), keyTac=key(TAC_KEY), orderData=order(250))
    assert first["retval"] == SUCCESS
    assert status(reader, 1010, sfid=0x16, id=2, mode=4, data="EE" * 8) == SUCCESS
    second = ok(reader, 1009, orderData=first["orderData"])
    assert second["retval"] == SUCCESS
    assert second["orderData"]["Commit"]["tac"] == first["orderData"]["REQ"]["tac"]
    assert balance(reader, EP) == 1750
    assert ok(reader, 809, sfid=0x16, id=2, mode=4, size=8)["data"] == "EE" * 8

    # Unload from the ED: the card's MAC equals the one the service computed over the TAC data.
    first, second = transaction(reader, 3, 1000, LOAD_KEY)
    assert second["retval"] == SUCCESS
    assert second["orderData"]["Commit"]["mac"] == first["orderData"]["REQ"]["mac"] != 0
    assert balance(reader, ED) == 3000

    # The overdraw limit: the balance the card answers grows by it.
    first, second = transaction(reader, 7, 800, LOAD_KEY)
    assert second["retval"] == SUCCESS
    assert first["orderData"]["REQ"]["limit"] == 0 and first["orderData"]["REQ"]["newBalance"] == 3800
    assert second["orderData"]["Commit"]["tac"] == first["orderData"]["REQ"]["tac"]
    assert balance(reader, ED) == 3800

    # A second step with a wrong session key: the card refuses its MAC2 and nothing changes.
    first, second = transaction(reader, ED, 10, LOAD_KEY, wrong_mac2=True)
    assert second["retval"] == sw(0x93, 0x02)
    assert second["orderData"]["Commit"] == {"tac": 0, "mac": 0}
    assert balance(reader, ED) == 3800
    # A wrong load key: the card's MAC1 does not verify, the record still comes back.
    first = ok(reader, 1008, type=ED, id=1, key=key(PURCHASE_KEY), orderData=order(10))
    assert first["retval"] == sw(0x69, 0x88) and len(first["orderData"]["REQ"]["tmpKey"]) == 16
    assert first["orderData"]["REQ"]["tac"] == 0


def test_pins_and_blocking(cpu_readers):
    reader = cpu_readers()
    personalise(reader)
    enter_application(reader)
    assert status(reader, 1000, id=0, oldPin="123456", newPin="2468") == SUCCESS
    assert status(reader, 803, id=0, pin="123456") == sw(0x63, 0xC2)
    assert status(reader, 803, id=0, pin="2468") == SUCCESS
    # RELOAD PIN: the new PIN MACed with the reload key folded to single DES.
    assert status(reader, 1001, id=0, key=key(LINE_KEY), pin="13579") == SUCCESS
    assert status(reader, 1001, id=0, key=key(MASTER), pin="13579") == sw(0x93, 0x02)
    for left in (2, 1, 0):
        assert status(reader, 803, id=0, pin="0000") == sw(0x63, 0xC0 + left)
    assert status(reader, 803, id=0, pin="13579") == sw(0x69, 0x83)
    # PIN UNBLOCK: the PIN enciphered and MACed with the unblock key restores the tries.
    assert status(reader, 1002, id=0, key=key(LINE_KEY), pin="13579") == SUCCESS
    assert status(reader, 803, id=0, pin="13579") == SUCCESS

    assert status(reader, 1004, key=key(LINE_KEY), die=False) == SUCCESS
    assert ok(reader, 1006, type=EP)["retval"] == sw(0x6A, 0x81)
    assert status(reader, 1003, key=key(MASTER)) == sw(0x69, 0x88)
    assert status(reader, 1003, key=key(LINE_KEY)) == SUCCESS
    assert balance(reader, EP) == 0
    assert status(reader, 1005, key=key(LINE_KEY)) == SUCCESS
    assert ok(reader, 1006, type=EP)["retval"] == sw(0x6A, 0x81)
    # SELECT answered 6A 81 without data: the service's own 00 01 (card locked for good).
    assert ok(reader, 801, fid=0x3F00)["retval"] == sw(0x00, 0x01)


def test_purse_with_the_page_keeping_the_keys(cpu_readers):
    provider = PageKeyProvider({"load": bytes.fromhex(LOAD_KEY), "purchase": bytes.fromhex(PURCHASE_KEY),
                                "tac": bytes.fromhex(TAC_KEY), "line": bytes.fromhex(LINE_KEY)})
    reader = cpu_readers(provider=provider)
    personalise(reader)
    enter_application(reader)
    first, second = transaction(reader, EP, 900, page_key("load"), tac=page_key("tac"))
    assert second["retval"] == SUCCESS
    assert second["orderData"]["Commit"]["tac"] == first["orderData"]["REQ"]["tac"] != 0
    # Only the master-key steps went to the page: the session key (0) and the TAC (3).
    assert [r["type"] for r in provider.requests] == [0, 3]
    first, second = transaction(reader, 6, 400, page_key("purchase"), tac=page_key("tac"))
    assert second["retval"] == SUCCESS
    assert second["orderData"]["Commit"]["mac"] == first["orderData"]["REQ"]["mac"]
    assert balance(reader, EP) == 500
    assert status(reader, 1001, id=0, key=page_key("line"), pin="1357") == SUCCESS
    assert provider.requests[-1]["type"] == 3
    assert status(reader, 803, id=0, pin="1357") == SUCCESS
    assert status(reader, 1004, key=page_key("line"), die=False) == SUCCESS
    assert status(reader, 1003, key=page_key("line")) == SUCCESS
    assert status(reader, 802, id=0, key=page_key("line")) == sw(0x63, 0xC2)
    # A TAC the page cannot compute: the step reports that failure and leaves the TAC 0.
    provider.misbehave = "empty"
    first = ok(reader, 1008, type=EP, id=1, key=key(LOAD_KEY), keyTac=page_key("tac"), orderData=order(5))
    assert first["retval"] == LOCAL_FAILURE
    assert first["orderData"]["REQ"]["tac"] == 0 and first["orderData"]["REQ"]["seq"] > 0


def test_card_taken_away_between_the_two_steps(make_service, tmp_path):
    reader = CpuReader("td", cpu_card(), make_service, tmp_path)
    try:
        personalise(reader)
        enter_application(reader)
        transaction(reader, EP, 2000, LOAD_KEY)
        first = ok(reader, 1008, type=6, id=1, key=key(PURCHASE_KEY), keyTac=key(TAC_KEY), orderData=order(500))
        assert first["retval"] == SUCCESS
        reader.control("remove 0")
        second = ok(reader, 1009, orderData=first["orderData"])
        assert second["retval"] == NO_ANSWER
        # The page keeps what it needs: the whole record comes back.
        assert second["orderData"]["REQ"] == first["orderData"]["REQ"]
        reader.control("place 0")
        reader.activate()
        enter_application(reader)
        # Nothing was debited, and the card has no proof of that transaction: the page may start again.
        assert balance(reader, EP) == 2000
        assert proof(reader, 6, first["orderData"]["REQ"]["seq"])[0] == sw(0x94, 0x06)
        first, second = transaction(reader, 6, 500, PURCHASE_KEY)
        assert second["retval"] == SUCCESS and balance(reader, EP) == 1500
    finally:
        reader.close()
