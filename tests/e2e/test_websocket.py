"""WebSocket sessions: the envelope, the login gate, routing and the reply form."""
import json
import time

import pytest


def wait_for(predicate, timeout=5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


def test_session_count_follows_connections(service):
    assert service.status()["sessionNum"] == 0
    client = service.ws()
    assert wait_for(lambda: service.status()["sessionNum"] == 1)
    client.close()
    assert wait_for(lambda: service.status()["sessionNum"] == 0)


def test_upgrade_on_any_path(service):
    client = service.ws("/any/path?x=1")
    assert client.call({"ack": "p", "code": 1})["err"] == 100
    client.close()


def test_reply_form_before_login(service):
    client = service.ws()
    client.send({"ack": "a", "code": 1})
    text = client.recv_text()
    expected = {"ack": "a", "err": 100, "msg": "请登录插件服务后操作!"}
    assert text == json.dumps(expected, indent=2, sort_keys=True, ensure_ascii=False)
    client.close()


@pytest.mark.parametrize("user, password", [
    ("public", "wrong"), ("Public", "Vulmir"), ("public ", "Vulmir"), ("", ""),
])
def test_login_failures(service, user, password):
    client = service.ws()
    reply = client.call({"ack": "x", "code": 0, "user": user, "pass": password})
    assert reply == {"ack": "x", "err": 101, "msg": "插件服务接入验证失败!"}
    assert client.call({"ack": "y", "code": 4})["err"] == 100
    client.close()


def test_login_and_failed_relogin_keeps_session(session):
    assert session.call({"ack": "r", "code": 0, "user": "public", "pass": "nope"})["err"] == 101
    reply = session.call({"ack": "z", "code": 4})
    assert reply["err"] == 103 and reply["msg"] == "命令码不可用!"


def test_successful_login_reply(service):
    client = service.ws()
    reply = client.call({"ack": "l", "code": 0, "user": "public", "pass": "Vulmir"})
    assert reply == {"ack": "l", "err": 0, "msg": "完成"}
    client.close()


@pytest.mark.parametrize("code", [199, 299, 399, 4, 99, 409, 1199, -1, -300, 2**31, 2**32 + 5])
def test_codes_outside_every_range(service, session, code):
    reply = session.call({"ack": "c", "code": code})
    assert reply["err"] == 103
    assert reply["ack"] == "c"


def test_code_is_read_as_low_32_bits(session):
    # 2**32 + 1 is code 1 (version): routed, not refused.
    reply = session.call({"ack": "v", "code": 2**32 + 1})
    assert reply["err"] != 100


@pytest.mark.parametrize("message", [
    '{"code": 0, "user": "public", "pass": "Vulmir"}',   # no ack
    '{"ack": 5, "code": 0}',                              # ack not a string
    '{"ack": "a"}',                                       # no code
    '{"ack": "a", "code": 0.0}',
    '{"ack": "a", "code": "1"}',
    '{"ack": "a", "code": 0}',                            # login without user and pass
    '{"ack": "a", "code": 0, "user": "public", "pass": 1}',
    '[1, 2]',
    '"text"',
    '{"ack": "a", "code": 1,}',
    '{"ack": "a", "code": 1} // comment',
    '{"ack": "a", "code": 1, "imp": 3}',
    'not json',
])
def test_malformed_messages_close_only_their_connection(service, message):
    other = service.session()
    client = service.ws()
    client.send_text(message)
    assert client.closed_after()
    assert other.call({"ack": "still", "code": 4})["err"] == 103
    other.close()


def test_invalid_utf8_closes(service):
    client = service.ws()
    client._run(client.conn.send(b'{"ack": "\xff", "code": 1}'.decode("latin-1")))
    # The text above is valid UTF-8 on the wire (latin-1 decoded); send raw invalid bytes as text instead.
    client.close()
    raw = service.ws()
    import websockets.frames as frames
    raw._run(raw.conn.write_frame(True, frames.OP_TEXT, b'{"ack": "\xff", "code": 1}'))
    assert raw.closed_after()


def test_binary_frame_closes(service):
    client = service.ws()
    client._run(client.conn.send(b'{"ack": "a", "code": 1}'))
    assert client.closed_after()


def test_imp_zero_is_never_answered(service):
    client = service.ws()
    # A key-provider answer that no request of this connection waits for: logged and dropped, never
    # answered, and the connection stays.
    client.send({"ack": 1, "imp": 0})
    assert wait_for(lambda: "ResolveProviderResponse: ack=1 not found" in service.log_text())
    assert client.call({"ack": "after", "code": 1})["err"] == 100
    # Without an integer ack it cannot be an answer: the connection ends.
    client.send({"ack": "1", "imp": 0})
    assert client.closed_after()


def test_imp_of_another_type_is_a_command(service):
    client = service.ws()
    reply = client.call({"ack": "i", "code": 0, "imp": "x", "user": "public", "pass": "Vulmir"})
    assert reply["err"] == 0
    client.close()


def test_imp_other_than_zero_is_logged(service):
    client = service.ws()
    client.send({"ack": "i", "code": 0, "imp": 7})
    assert client.closed_after()
    assert wait_for(lambda: "imp 7 not support" in service.log_text())


@pytest.mark.parametrize("sw", [-1, 1.5, "144"])
def test_status_word_needs_an_unsigned_sw(session, sw):
    session.send({"ack": "s", "code": 400, "sw": sw})
    assert session.closed_after()


def test_unknown_code_is_logged(service, session):
    session.call({"ack": "u", "code": 1199})
    assert wait_for(lambda: "gcode 1199 fail" in service.log_text())


def test_many_messages_in_order(session):
    for i in range(50):
        session.send({"ack": str(i), "code": 4})
    acks = [session.recv()["ack"] for _ in range(50)]
    assert acks == [str(i) for i in range(50)]
