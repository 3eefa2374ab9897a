"""No connection holds a slot while doing nothing: deadlines for the request head, idle keep-alive
connections and WebSockets that never log in (shortened here through VORODOR_DEADLINES_MS)."""
import socket
import time

import pytest

from test_websocket import wait_for

DEADLINES = {"VORODOR_DEADLINES_MS": "head=400,keepAlive=300,login=500"}


def closed_within(sock, seconds, feed=None):
    """Seconds until the service closes `sock` (reading and dropping what it sends), calling `feed`
    every 0.1 s; fails if the socket is still open after `seconds`."""
    start = time.monotonic()
    sock.settimeout(0.1)
    while time.monotonic() - start < seconds:
        try:
            if not sock.recv(4096):
                return time.monotonic() - start
        except socket.timeout:
            if feed:
                feed()
        except ConnectionResetError:
            return time.monotonic() - start
    raise AssertionError(f"still open after {seconds} s")


@pytest.fixture
def quick(make_service):
    return make_service(env=DEADLINES, config="[log]\nlevel=INFO\n")


def test_silent_connection_is_closed_at_the_head_deadline(quick):
    with socket.create_connection(("127.0.0.1", quick.port)) as sock:
        assert closed_within(sock, 3) >= 0.3


def test_request_head_sent_slowly_is_closed_at_its_deadline(quick):
    with socket.create_connection(("127.0.0.1", quick.port)) as sock:
        sock.sendall(b"GET /ping HTTP/1.1\r\n")
        # One header line every 0.1 s would keep the request going for ever without a deadline.
        assert closed_within(sock, 3, feed=lambda: sock.sendall(b"X-Slow: 1\r\n")) >= 0.3


def test_idle_keep_alive_connection_is_closed(quick):
    with socket.create_connection(("127.0.0.1", quick.port)) as sock:
        for _ in range(2):  # the second request shows the connection was kept alive in between
            sock.sendall(b"GET /ping HTTP/1.1\r\nHost: localhost\r\n\r\n")
            answer = b""
            while not answer.endswith(b"pong"):
                answer += sock.recv(4096)
            assert answer.startswith(b"HTTP/1.1 200 OK\r\n")
            time.sleep(0.1)
        assert closed_within(sock, 3) >= 0.1
    # The service counts the close on its loop, a moment after the socket saw it.
    assert wait_for(lambda: quick.status()["connectNum"] == 1)


def test_websocket_without_login_is_closed_and_logged(quick):
    idle = quick.ws()
    member = quick.session()
    assert idle.closed_after(timeout=3)
    assert quick.wait_log("closed: no login within 500 ms")
    time.sleep(0.3)  # past the deadline: the logged-in session stays
    assert member.call({"ack": "m", "code": 4})["err"] == 103
    member.close()
    assert wait_for(lambda: quick.status()["sessionNum"] == 0)
