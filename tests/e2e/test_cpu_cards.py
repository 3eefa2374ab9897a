"""Type-A CPU cards (codes 300..311) through the running service on the emulator's TD and LX readers:
activation and the ATS commands, raw and structured APDUs, secure messaging with the key in the request
and with the page as key provider (a background task whose reply comes after later replies), a provider
that never answers, answers badly or is answered from another connection, and the field checks."""
import time

import pytest

from cpu_cards import (ATS, CPU_READER_KINDS, CPU_UID, LOCAL_FAILURE, NO_ANSWER, PRESET_AID, PRESET_KEY, SUCCESS,
                       CpuReader, PageKeyProvider, card_mac, cpu_card, ecb, key, page_key, safe, sw)


@pytest.fixture(params=CPU_READER_KINDS)
def cpu_readers(request, make_service, tmp_path):
    made = []

    def make(scenario, provider=None):
        reader = CpuReader(request.param, scenario, make_service, tmp_path, provider)
        made.append(reader)
        return reader

    yield make
    for reader in made:
        reader.close()


def select_application(reader):
    aid = PRESET_AID
    reply = reader.ok(311, cla=0, ins=0xA4, p1=4, p2=0, le=0, lcData=aid, incLe=False)
    assert reply["retval"] == SUCCESS, reply


def test_activation_uid_and_ats_commands(cpu_readers):
    reader = cpu_readers(cpu_card(uid="04A1B2C3D4E5F6"))
    # The TD firmware's RATS answer names only the first cascade level.
    uid, number = ("04A1B2C3", 0xC3B2A104) if reader.kind == "td" else ("04A1B2C3D4E5F6", 0xF6E5D4C3)
    assert reader.ok(302)["retval"] is False
    assert reader.ok(309)["retval"] == "未复位激活 无详细信息"
    reply = reader.ok(304)
    assert (reply["retval"], reply["uid"], reply["atqa"], reply["sak"]) == (True, uid, 0x48, 0x20)
    assert reader.ok(302)["retval"] is True
    assert reader.ok(303)["retval"] == uid
    # A 7-byte UID: its last four bytes, little-endian.
    assert reader.ok(305)["retval"] == "%010u" % number
    assert reader.ok(308)["retval"] == ATS
    # ATS bytes 5 and 6 lie beyond this 5-byte ATS: they read as 0.
    assert reader.ok(307)["retval"] == 0
    assert reader.ok(306)["retval"] == 0
    detail = reader.ok(309)["retval"]
    assert detail.startswith("当前复位激活详细信息\nATS数据:05 78 80 70 02\n")
    assert "兼容卡号:%010u 芯片UID:%s 厂商码:00 COS版本:0.0\n" % (number, uid) in detail
    # T0 78: TA, TB, TC present; TC 02: CID supported, NAD not; TA 80: PICC bit only.
    assert "格式选项 TA=1 TB=1 TC=1 RFU=0 接口选项 NAD不支持 CID支持\n" in detail
    assert detail.endswith("编码选项 DR2=0 DR4=0 DR8=0 RFU=0 DS2=0 DS4=0 DS8=0 PICC=1\n")
    reader.ok(301)
    assert reader.ok(302)["retval"] is False
    assert reader.ok(303)["retval"] == ""
    assert reader.ok(300, uid="04A1B2C3D4E5F6")["retval"] is True
    assert reader.ok(308)["retval"] == ATS
    assert reader.ok(300, uid="01020304")["retval"] is False
    assert reader.ok(302)["retval"] is False
    assert reader.ok(308)["retval"] == ""


def test_ats_bytes_of_a_longer_ats(cpu_readers):
    reader = cpu_readers(cpu_card(ats="0978807002C15A0102"))
    reader.activate()
    assert reader.ok(306)["retval"] == 0x5A
    assert reader.ok(307)["retval"] == 0xC1
    assert "厂商码:5A COS版本:12.1\n" in reader.ok(309)["retval"]


def test_raw_and_structured_apdus(cpu_readers):
    reader = cpu_readers(cpu_card(purse={}))
    assert reader.ok(310, apdu="00A4040000")["retval"] is False  # no card active yet
    assert reader.ok(310, apdu="00A4040000")["data"] == ""
    reader.activate()
    reply = reader.ok(310, apdu="00 A4 00 00 02 3F 00")
    assert reply["retval"] is True and reply["data"].endswith("9000") and reply["data"].startswith("6F")
    # Empty lcData without Le: five bytes, P3 00 (a SELECT of the MF).
    reply = reader.ok(311, cla=0, ins=0xA4, p1=0, p2=0, le=0, lcData="", incLe=False)
    assert reply["retval"] == SUCCESS and reply["data"].startswith("6F")
    reply = reader.ok(311, cla=0, ins=0x84, p1=0, p2=0, le=8, lcData="", incLe=True)
    assert reply["retval"] == SUCCESS and len(reply["data"]) == 16
    select_application(reader)
    reply = reader.ok(311, cla=0, ins=0xB0, p1=0x95, p2=0, le=30, lcData="", incLe=True)
    assert (reply["retval"], reply["data"]) == (SUCCESS, "00" * 30)
    reply = reader.ok(311, cla=0, ins=0xEE, p1=0, p2=0, le=0, lcData="", incLe=False)
    assert reply["retval"] == sw(0x6D, 0x00) and reply["data"] == ""


def test_secure_messaging_with_the_key_in_the_request(cpu_readers):
    reader = cpu_readers(cpu_card(purse={}))
    reader.activate()
    select_application(reader)
    line_key = key(PRESET_KEY.hex())
    # File 0015 wants MACed writes: a plain one is refused, a MACed one taken.
    plain = reader.ok(311, cla=0, ins=0xD6, p1=0x95, p2=0, le=0, lcData="AABB", incLe=False)
    assert plain["retval"] == sw(0x69, 0x87)
    reply = reader.ok(311, cla=0, ins=0xD6, p1=0x95, p2=0, le=0, lcData="AABBCC", incLe=False, safe=safe(line_key))
    assert reply["retval"] == SUCCESS
    # A MACed read (case 1): the card answers data and a MAC, which the service checks and removes.
    reply = reader.ok(311, cla=0, ins=0xB0, p1=0x95, p2=0, le=4, lcData="", incLe=True, safe=safe(line_key))
    assert (reply["retval"], reply["data"]) == (SUCCESS, "AABBCC00")
    # A wrong key: the card refuses the command MAC.
    wrong = key("FF" * 16)
    reply = reader.ok(311, cla=0, ins=0xD6, p1=0x95, p2=0, le=0, lcData="01", incLe=False, safe=safe(wrong))
    assert reply["retval"] == sw(0x69, 0x88)
    # Encipherment and MAC (PIN UNBLOCK takes the PIN enciphered): the card deciphers it.
    reply = reader.ok(311, cla=0x80, ins=0x24, p1=0, p2=0, le=0, lcData="123456", incLe=False,
                      safe=safe(line_key, enc=True))
    assert reply["retval"] == SUCCESS
    reply = reader.ok(311, cla=0x80, ins=0x24, p1=0, p2=0, le=0, lcData="654321", incLe=False,
                      safe=safe(line_key, enc=True))
    assert reply["retval"] == sw(0x6A, 0x80)


def test_enciphered_file_read_deciphered_by_the_service(cpu_readers):
    reader = cpu_readers(cpu_card(purse={}))
    reader.activate()
    select_application(reader)
    line_key = key(PRESET_KEY.hex())
    # An enciphered binary file (type 28 | 40 | 80) under DF 1001, keys 36/00.
    reply = reader.ok(311, cla=0x80, ins=0xE0, p1=0x00, p2=0x16, le=0, lcData="E8000AF0F0FFFF", incLe=False)
    assert reply["retval"] == SUCCESS
    data = "0102030405060708090A"
    reply = reader.ok(311, cla=0, ins=0xD6, p1=0x96, p2=0, le=0, lcData=data, incLe=False,
                      safe=safe(line_key, enc=True))
    assert reply["retval"] == SUCCESS
    reply = reader.ok(311, cla=0, ins=0xB0, p1=0x96, p2=0, le=10, lcData="", incLe=True,
                      safe=safe(line_key, enc=True))
    assert (reply["retval"], reply["data"]) == (SUCCESS, data)


def test_page_as_key_provider_in_the_background(cpu_readers):
    provider = PageKeyProvider({"line": PRESET_KEY})
    reader = cpu_readers(cpu_card(purse={}), provider=provider)
    reader.activate()
    select_application(reader)
    first = reader.send(311, ack="background", cla=0, ins=0xD6, p1=0x95, p2=0, le=0, lcData="5A5A", incLe=False,
                        safe=safe(page_key("line")))
    # The command waits for the page: a later command's reply overtakes it.
    later = reader.send(302, ack="later")
    assert reader.receive(later)["retval"] is True
    assert reader.receive(first)["retval"] == SUCCESS
    assert reader.order.index("later") < reader.order.index("background")
    request = provider.requests[0]
    assert (request["imp"], request["type"], request["alg"], request["param"]) == (0, 2, 3, b"line".hex().upper())
    assert len(request["iv"]) == 16
    # The MAC asked for covers the command so far: header with CLA 04, Lc + 4, the data.
    assert request["data"] == "04D69500065A5A"
    # Enciphered and MACed through the page, the read comes back deciphered.
    reply = reader.call(311, cla=0, ins=0xB0, p1=0x95, p2=0, le=2, lcData="", incLe=True,
                        safe=safe(page_key("line")))
    assert (reply["retval"], reply["data"]) == (SUCCESS, "5A5A")
    reply = reader.call(311, cla=0x80, ins=0x24, p1=0, p2=0, le=0, lcData="123456", incLe=False,
                        safe=safe(page_key("line"), enc=True))
    assert reply["retval"] == SUCCESS
    assert [r["type"] for r in provider.requests[-2:]] == [0, 2]
    assert provider.requests[-2]["iv"] == ""


def test_a_provider_that_answers_badly_or_never(cpu_readers):
    provider = PageKeyProvider({"line": PRESET_KEY})
    reader = cpu_readers(cpu_card(purse={}), provider=provider)
    reader.activate()
    select_application(reader)
    provider.misbehave = "empty"
    reply = reader.call(311, cla=0, ins=0xD6, p1=0x95, p2=0, le=0, lcData="01", incLe=False,
                        safe=safe(page_key("line")))
    assert reply["retval"] == LOCAL_FAILURE
    provider.misbehave = "silent"
    started = time.monotonic()
    reply = reader.call(311, timeout=15, cla=0, ins=0xD6, p1=0x95, p2=0, le=0, lcData="01", incLe=False,
                        safe=safe(page_key("line")))
    assert reply["retval"] == NO_ANSWER
    assert 9.5 <= time.monotonic() - started < 14
    # The late answer finds nothing waiting: logged and dropped, the connection stays.
    late = provider.requests[-1]["ack"]
    reader.client.send({"imp": 0, "ack": late, "retval": SUCCESS, "data": "00"})
    reader.service.wait_log(f"ResolveProviderResponse: ack={late} not found")
    assert reader.ok(302)["retval"] is True


def test_an_answer_from_another_connection_is_ignored(cpu_readers):
    provider = PageKeyProvider({"line": PRESET_KEY})
    reader = cpu_readers(cpu_card(purse={}), provider=provider)
    reader.activate()
    select_application(reader)
    provider.misbehave = "silent"
    ack = reader.send(311, ack="waiting", cla=0, ins=0xD6, p1=0x95, p2=0, le=0, lcData="01", incLe=False,
                      safe=safe(page_key("line")))
    request = reader.client.recv()
    assert request["imp"] == 0
    # Another page, not even logged in, answers: ignored, and its connection stays.
    other = reader.service.ws()
    other.send({"imp": 0, "ack": request["ack"], "retval": SUCCESS, "data": "0011223344556677"})
    reader.service.wait_log(f"ResolveProviderResponse: ack={request['ack']} not found")
    assert other.call({"ack": "x", "code": 1})["err"] == 100
    other.close()
    # The right connection's answer still resolves it.
    provider.misbehave = None
    reader.client.send(provider.answer(request))
    assert reader.receive(ack)["retval"] == SUCCESS


def test_closing_one_page_leaves_another_pages_provider_request(make_service, tmp_path):
    """Two pages on one service: the first waits for its provider; the second page's readers go; the
    first request is still answered."""
    provider = PageKeyProvider({"line": PRESET_KEY})
    reader = CpuReader("lx", cpu_card(purse={}), make_service, tmp_path, provider)
    try:
        reader.activate()
        select_application(reader)
        provider.misbehave = "silent"
        ack = reader.send(311, ack="waiting", cla=0, ins=0xD6, p1=0x95, p2=0, le=0, lcData="01", incLe=False,
                          safe=safe(page_key("line")))
        request = reader.client.recv()
        other = reader.service.session()
        assert other.call({"ack": "slot", "code": 100, "rfIdx": 0, "devType": 2})["err"] == 0
        other.close()
        time.sleep(0.3)
        provider.misbehave = None
        reader.client.send(provider.answer(request))
        assert reader.receive(ack)["retval"] == SUCCESS
    finally:
        reader.close()


@pytest.mark.parametrize("fields", [
    {"safe": {"enc": False, "key": key("00" * 16)}},                 # no mac
    {"safe": {"enc": False, "mac": 1, "key": key("00" * 16)}},       # mac not a boolean
    {"safe": {"enc": False, "mac": True, "key": {"param": "00"}}},   # no alg
    {"safe": {"enc": False, "mac": True, "key": {"alg": 2}}},        # no param
    {"safe": {"enc": False, "mac": True, "key": "00"}},               # key not an object
    {"cla": -1},
    {"incLe": 0},
])
def test_malformed_structured_apdus_close_the_connection(make_service, tmp_path, fields):
    reader = CpuReader("lx", cpu_card(), make_service, tmp_path)
    try:
        request = {"ack": "bad", "code": 311, "rfIdx": 0, "cla": 0, "ins": 0xA4, "p1": 0, "p2": 0, "le": 0,
                   "lcData": "", "incLe": False, **fields}
        reader.client.send(request)
        assert reader.client.closed_after()
    finally:
        reader.close()


def test_field_values_answered_with_errors(make_service, tmp_path):
    reader = CpuReader("lx", cpu_card(), make_service, tmp_path)
    try:
        base = {"cla": 0, "ins": 0xA4, "p1": 0, "p2": 0, "le": 0, "lcData": "", "incLe": False}
        assert reader.call(311, **{**base, "lcData": "0G"})["err"] == 105
        assert reader.call(311, **{**base, "lcData": "00" * 256})["err"] == 105
        assert reader.call(311, **{**base, "safe": safe(key("0G"))})["err"] == 105
        assert reader.call(311, **{**base, "safe": safe(key("123A", alg=1))})["err"] == 105
        assert reader.call(311, **{**base, "safe": safe(key("x" * 17, alg=3))})["err"] == 112
        assert reader.call(300, uid="00" * 11)["err"] == 105
        assert reader.call(310, apdu="zz")["err"] == 105
        assert reader.call(302, rfIdx=6)["err"] == 109
        assert reader.call(302, rfIdx=1)["err"] == 102
        reply = reader.call(312)
        assert reply["err"] == 103
        reader.service.wait_log("CpuCosTypeA gcode 312 fail")
        # Without an active card the exchange reports FF FF.
        assert reader.ok(311, **base)["retval"] == NO_ANSWER
    finally:
        reader.close()
