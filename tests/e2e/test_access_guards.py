"""Who may use the service: page origins, Host names against DNS rebinding, and the login limit."""
import pytest

from vorodor_service import raw_exchange, raw_upgrade

ALLOWED = "https://pages.example"
ORIGINS_CONFIG = f"[server]\nallowOrigins={ALLOWED}, http://localhost:8080\n[log]\nlevel=INFO\n"
PREFLIGHT = {"Access-Control-Request-Method": "GET", "Access-Control-Request-Private-Network": "true"}


def cors_headers(headers):
    return {name for name in headers if name.lower().startswith("access-control-allow-")}


@pytest.fixture
def guarded(make_service):
    return make_service(config=ORIGINS_CONFIG)


@pytest.mark.parametrize("headers, status", [
    ({"Origin": ALLOWED}, 101),
    ({"Origin": "HTTPS://PAGES.EXAMPLE"}, 101),
    ({"Origin": "http://localhost:8080"}, 101),
    ({}, 101),                                   # no page behind it
    ({"Origin": "https://evil.example"}, 403),
    ({"Origin": "null"}, 403),
    ({"Origin": "https://pages.example:444"}, 403),
])
def test_upgrade_by_origin(guarded, headers, status):
    sock, answered, head = raw_upgrade(guarded.port, headers)
    sock.close()
    assert answered == status, head
    if status == 403:
        assert "access-control-allow-" not in head.lower()
        assert guarded.wait_log(f"forbid origin: {headers['Origin']}")
    elif headers:
        assert f"Access-Control-Allow-Origin: {headers['Origin']}" in head


def test_pages_of_the_service_itself_are_always_allowed(guarded):
    for origin in [f"http://127.0.0.1:{guarded.port}", f"http://localhost:{guarded.port}"]:
        sock, status, _ = raw_upgrade(guarded.port, {"Origin": origin})
        sock.close()
        assert status == 101, origin
    sock, status, _ = raw_upgrade(guarded.port, {"Origin": f"http://localhost:{guarded.port + 1}"})
    sock.close()
    assert status == 403


def test_refused_origin_opens_no_session_and_others_still_work(guarded):
    sock, status, _ = raw_upgrade(guarded.port, {"Origin": "https://evil.example"})
    assert status == 403 and sock.recv(100) == b""  # closed after the answer
    sock.close()
    assert guarded.status()["sessionNum"] == 0
    client = guarded.session()
    assert client.call({"ack": "v", "code": 4})["err"] == 103
    client.close()


def test_cors_answers_only_allowed_origins(guarded):
    status, _, headers = guarded.request("OPTIONS", "/status", headers={"Origin": ALLOWED, **PREFLIGHT})
    assert status == 204
    assert headers["Access-Control-Allow-Origin"] == ALLOWED
    assert headers["Access-Control-Allow-Private-Network"] == "true"

    status, _, headers = guarded.request("OPTIONS", "/status", headers={"Origin": "https://evil.example", **PREFLIGHT})
    assert status == 403 and not cors_headers(headers)
    assert guarded.wait_log("forbid origin: https://evil.example")

    # A simple request is answered, but its answer stays unreadable for the foreign page.
    status, body, headers = guarded.request("GET", "/ping", headers={"Origin": "https://evil.example"})
    assert (status, body) == (200, b"pong") and not cors_headers(headers)
    status, _, headers = guarded.request("GET", "/ping", headers={"Origin": ALLOWED})
    assert headers["Access-Control-Allow-Origin"] == ALLOWED


def test_empty_allow_list_warns_and_allows_every_page(service):
    assert service.wait_log("allowOrigins is empty: any web page may use the readers")
    sock, status, head = raw_upgrade(service.port, {"Origin": "null"})
    sock.close()
    assert status == 101 and "Access-Control-Allow-Origin: null" in head


def get_with_host(port, host):
    """GET /ping naming `host` (None: no Host header at all); the answer's status, or None when the
    service dropped the request."""
    lines = ["GET /ping HTTP/1.1", "Connection: close"] + ([f"Host: {host}"] if host is not None else [])
    answer = raw_exchange(port, ("\r\n".join(lines) + "\r\n\r\n").encode())
    return int(answer.split(b" ")[1]) if answer else None


@pytest.mark.parametrize("host, status", [
    ("127.0.0.1", 200), ("127.0.0.1:3080", 200), ("localhost:1", 200), ("LOCALHOST", 200), ("[::1]:3080", 200),
    (None, 200),
    ("rebind.example", None), ("rebind.example:3080", None), ("127.0.0.1.rebind.example", None),
    ("localhost.rebind.example:80", None), ("10.0.0.1", None),
])
def test_loopback_service_answers_only_loopback_names(service, host, status):
    assert get_with_host(service.port, host) == status
    if status is None:
        assert service.wait_log(f"forbid host: {host.split(':')[0]}")


def test_foreign_host_cannot_open_a_websocket(service):
    sock, status, _ = raw_upgrade(service.port, {"Host": "rebind.example:3080"})
    sock.close()
    assert status == 0
    assert service.wait_log("forbid host: rebind.example")
    assert service.status()["sessionNum"] == 0


def test_non_loopback_listening_address_warns_and_filters_no_host(make_service):
    service = make_service(config="[server]\nhost=0.0.0.0\n")
    assert service.wait_log("listening on 0.0.0.0, which is not a loopback address")
    assert get_with_host(service.port, "cards.example") == 200


def test_wrong_logins_are_logged_and_limited(make_service):
    service = make_service(config="[login]\npass=s3cret-pass\n")
    client = service.ws()
    for attempt in range(1, 6):
        reply = client.call({"ack": str(attempt), "code": 0, "user": "pub\nlic", "pass": f"guess-{attempt}"})
        assert reply["err"] == 101
    assert client.closed_after()
    assert service.wait_log('login failed for user "pub\\nlic" (5 of 5)')
    assert service.wait_log("closed after 5 failed logins")
    log = service.log_text()
    assert "guess-" not in log and "s3cret" not in log

    # Four misses and then the right password: the session goes on.
    client = service.ws()
    for attempt in range(4):
        assert client.call({"ack": "m", "code": 0, "user": "public", "pass": "no"})["err"] == 101
    assert client.call({"ack": "ok", "code": 0, "user": "public", "pass": "s3cret-pass"})["err"] == 0
    assert client.call({"ack": "x", "code": 4})["err"] == 103
    client.close()


def test_status_reports_the_allow_list(guarded):
    # The console page shows its warning from this field.
    assert guarded.status()["allowOrigins"] == f"{ALLOWED}, http://localhost:8080"
