"""Reading a resident ID card through the running service and the stand-in reader library next to it."""
import base64
import json
import stat

import pytest

from vorodor_service import BUILD

PHOTO = b"BM" + bytes(range(256)) * 4

CARD = {
    "needsAuthenticate": True,
    "fields": {
        "name": "李四", "sex": "女", "nation": "汉", "birthDay": "19851120",
        "address": "上海市浦东新区世纪大道100号", "IDNo": "31011519851120002X",
        "department": "上海市公安局浦东分局", "startDate": "20150601", "endDate": "长期",
    },
    "photo": "face.bmp",
}


@pytest.fixture
def card_service(make_service, tmp_path):
    assert (BUILD / "libsdtapi.so").exists(), "build the sdtapi target: the stand-in must sit next to vorodor"
    (tmp_path / "face.bmp").write_bytes(PHOTO)
    (tmp_path / "card.json").write_text(json.dumps(CARD, ensure_ascii=False), encoding="utf-8")
    return make_service(env={"VORODOR_SIM_IDCARD": str(tmp_path / "card.json")})


def test_open_find_read_close(card_service):
    client = card_service.session()
    try:
        assert client.call({"ack": "open", "code": 401}) == {"ack": "open", "err": 0, "msg": "完成", "retval": True}
        assert client.call({"ack": "on", "code": 403, "idle": True})["retval"] is True
        assert client.call({"ack": "on", "code": 403, "idle": True})["retval"] is False  # still the same card

        reply = client.call({"ack": "read", "code": 404})
        assert reply["ack"] == "read" and reply["err"] == 0 and reply["retval"] is True
        assert {k: reply[k] for k in CARD["fields"]} == dict(
            CARD["fields"], birthDay="1985.11.20", startDate="2015.06.01")
        assert base64.b64decode(reply["photo"]) == PHOTO
        # The photo passed through the run directory's private folder and did not stay there.
        folder = card_service.run_dir / "idcard"
        assert stat.S_IMODE(folder.stat().st_mode) == 0o700
        assert list(folder.iterdir()) == []

        assert client.call({"ack": "close", "code": 402})["retval"] is True
        after = client.call({"ack": "again", "code": 404})
        assert after["retval"] is False and after["name"] == "" and after["photo"] == ""
    finally:
        client.close()


def test_card_present_without_idle_closes_the_connection(card_service):
    client = card_service.session()
    try:
        client.send({"ack": "on", "code": 403})
        assert client.closed_after()
    finally:
        client.close()
