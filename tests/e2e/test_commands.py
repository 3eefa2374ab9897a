"""The session's own commands through the real service: codes 1..3, 400 and 405..408."""
import hashlib
import re
import socket

from vorodor_service import WINE


def test_version(session):
    reply = session.call({"ack": "v", "code": 1})
    assert reply["ver"] == 210 and reply["version"] == "vorodor Ver:2.1.0"
    system = "Windows" if WINE else "Linux"
    assert re.fullmatch(rf"Release-x86_64-{system}-\w+", reply["build"])
    assert reply["err"] == 0 and reply["msg"] == "完成"


def test_host_identity_is_stable_and_md5_is_over_the_raw_digest(session):
    # Wine loads its WMI provider on a program's first query, which takes seconds.
    first = session.call({"ack": "h", "code": 2}, timeout=30 if WINE else None)
    second = session.call({"ack": "h", "code": 2})
    assert first == second
    assert re.fullmatch(r"[0-9a-f]{64}", first["sha256"])
    assert first["md5"] == hashlib.md5(bytes.fromhex(first["sha256"])).hexdigest()


def test_interfaces_include_loopback(session):
    reply = session.call({"ack": "i", "code": 3})
    lo = [e for e in reply["retval"] if e["ip"] == "127.0.0.1"]
    assert lo and lo[0]["mask"] == "255.0.0.0"
    if WINE:
        # Windows names an adapter by its GUID.
        assert re.fullmatch(r"\{[0-9A-F-]{36}\}", lo[0]["name"]) and lo[0]["idx"] > 0
    else:
        assert lo[0]["name"] == "lo" and lo[0]["idx"] == socket.if_nametoindex("lo")


def test_status_word_text(session):
    assert session.call({"ack": "s", "code": 400, "sw": 144})["retval"].startswith("正常")
    # 63 C3 travels as 0x63 + 256 * 0xC3: three tries left.
    assert session.call({"ack": "s", "code": 400, "sw": 0x63 + 256 * 0xC3})["retval"] == "警告 认证失败,还可重试3次"


def test_tlv_decode_and_encode(session):
    reply = session.call({"ack": "t", "code": 407, "data": "03 0A D1 01 06 55 05 31 32 33 34 35 FE 00 00",
                          "strict": True})
    assert reply["err"] == 0 and reply["retval"] is True
    assert [t["type"] for t in reply["tlvs"]] == [3, 254]
    built = session.call({"ack": "b", "code": 408, "tlvs": reply["tlvs"]})
    assert built["err"] == 0 and built["data"] == "030AD1010655053132333435FE"


def test_key_data_runs_des_through_the_loaded_providers(session):
    request = {"ack": "k", "code": 406, "uid": "01020304", "type": 2, "data": {"sysKey": "0123456789ABCDEF"}}
    first = session.call(request)
    assert first["err"] == 0, first
    assert set(first["retval"]) >= {"ACK", "AMK", "PUK", "TAC", "PIN"}
    assert session.call(request) == first
    key = session.call({"ack": "m", "code": 405, "uid": "01020304", "type": 0, "data": {"key": "FFFFFFFFFFFF"}})
    assert key["err"] == 0 and re.fullmatch(r"[0-9A-F]{12}", key["retval"])


def test_key_data_without_fields_closes(session):
    session.send({"ack": "k", "code": 405})
    assert session.closed_after()
