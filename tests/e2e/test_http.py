"""Routes, static files and CORS."""
import json
import os
import shutil

import pytest

from vorodor_service import BINARY, WINE, Service, program_command, raw_exchange

# Wine never shows a program a Linux link as a link: what lies behind it looks like part of the folder.
LINKS_HIDDEN_BY_WINE = pytest.mark.skipif(bool(WINE), reason="Wine hides Linux symbolic links")


def test_ping_paths_status(service):
    assert service.get("/ping") == (200, b"pong")
    status, body = service.get("/paths")
    assert status == 200
    assert json.loads(body) == ["/ping", "/paths", "/status"]
    assert body.decode() == json.dumps(["/ping", "/paths", "/status"], indent=2)
    status = service.status()
    assert set(status) == {"version", "build", "host", "port", "tlsEnable", "workerNum", "maxConnect",
                           "allowOrigins", "connectNum", "sessionNum", "total"}
    assert status["allowOrigins"] == ""
    assert status["version"] == "vorodor Ver:2.1.0"
    assert status["host"] == "127.0.0.1" and status["tlsEnable"] is False
    assert set(status["total"]) == {"connect", "request", "recv", "send"}
    assert status["total"]["request"] >= 3 and status["total"]["connect"] >= 3


def test_counters_grow(service):
    before = service.status()["total"]
    service.get("/ping")
    after = service.status()["total"]
    assert after["request"] >= before["request"] + 2
    assert after["recv"] > before["recv"] and after["send"] > before["send"]


def test_ping_is_get_only(service):
    status, _, _ = service.request("POST", "/ping", body=b"x")
    assert status == 405
    assert service.wait_log("[POST /ping]=>[405 Method Not Allowed]")


def test_index_page_is_served(service):
    status, body, headers = service.request("GET", "/")
    assert status == 200 and b"<h1>vorodor</h1>" in body
    assert headers["Content-Type"].startswith("text/html")
    assert service.get("/index.html")[0] == 200
    status, body, headers = service.request("HEAD", "/index.html")
    assert status == 200 and body == b"" and int(headers["Content-Length"]) > 0


@pytest.fixture
def private_install(tmp_path):
    """The binary copied next to a web/ folder of its own, with a link that points outside it."""
    bin_dir = tmp_path / "bin"
    (bin_dir / "web" / "sub").mkdir(parents=True)
    shutil.copy2(BINARY, bin_dir / BINARY.name)
    for library in BINARY.parent.glob("*.dll"):  # the Windows build's DLLs go along
        shutil.copy2(library, bin_dir / library.name)
    (bin_dir / "web" / "index.html").write_text("<p>root</p>")
    (bin_dir / "web" / "sub" / "page.txt").write_text("inside")
    (tmp_path / "secret.txt").write_text("outside")
    os.symlink(tmp_path / "secret.txt", bin_dir / "web" / "leak.txt")
    os.symlink(tmp_path, bin_dir / "web" / "up")
    os.symlink(bin_dir / "web" / "sub" / "page.txt", bin_dir / "web" / "inner.txt")
    return bin_dir


@pytest.mark.parametrize("path, expected", [
    ("/sub/page.txt", 200),
    ("/sub/./page.txt", 200),
    ("/inner.txt", 200),            # a link that stays inside is fine
    ("/sub/%70age.txt", 200),
    ("/../secret.txt", 404),
    ("/sub/../../secret.txt", 404),
    ("/%2e%2e/secret.txt", 404),
    ("/sub/%2E%2E/%2E%2E/secret.txt", 404),
    pytest.param("/leak.txt", 404, marks=LINKS_HIDDEN_BY_WINE),  # a link out of the folder
    pytest.param("/up/secret.txt", 404, marks=LINKS_HIDDEN_BY_WINE),
    ("//etc/passwd", 404),
    ("/%00index.html", 404),
    ("/bad%zz", 404),
    ("/missing.html", 404),
])
def test_static_files_never_leave_the_web_folder(tmp_path, private_install, path, expected):
    import http.client
    import subprocess
    service = Service(tmp_path / "xdg")
    env = dict(service.env)
    proc = subprocess.Popen(program_command(private_install / BINARY.name, ["-p", service.port]), env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    service.proc = proc
    try:
        import time
        for _ in range(100):
            try:
                service.get("/ping")
                break
            except OSError:
                time.sleep(0.05)
        # http.client would normalise nothing; send the raw target as given.
        conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=5)
        conn.putrequest("GET", path, skip_accept_encoding=True)
        conn.endheaders()
        res = conn.getresponse()
        body = res.read()
        assert res.status == expected, body
        assert b"outside" not in body
        if expected == 200:
            assert body == b"inside"
    finally:
        service.stop()


def test_cors_preflight_and_private_network(service):
    status, body, headers = service.request("OPTIONS", "/status", headers={
        "Origin": "https://pages.example",
        "Access-Control-Request-Method": "GET",
        "Access-Control-Request-Headers": "content-type",
        "Access-Control-Request-Private-Network": "true",
    })
    assert status == 204 and body == b""
    assert headers["Access-Control-Allow-Origin"] == "https://pages.example"
    assert "GET" in headers["Access-Control-Allow-Methods"]
    assert headers["Access-Control-Allow-Headers"] == "content-type"
    assert headers["Access-Control-Allow-Private-Network"] == "true"
    status, _, headers = service.request("GET", "/ping", headers={"Origin": "https://pages.example"})
    assert headers["Access-Control-Allow-Origin"] == "https://pages.example"


def test_cors_off(make_service):
    service = make_service(config="[server]\ncors=false\n")
    status, _, headers = service.request("OPTIONS", "/status", headers={
        "Origin": "https://pages.example", "Access-Control-Request-Method": "GET"})
    assert status == 405
    assert "Access-Control-Allow-Origin" not in headers


def test_access_log(make_service):
    service = make_service(config="[log]\naccessLog=true\nlevel=INFO\n")
    service.get("/ping")
    service.get("/nothing-here")
    assert service.wait_log("[GET /nothing-here]=>[404 Not Found]")
    assert "[GET /ping]=>[200 OK]" in service.log_text()


def test_error_responses_are_logged_when_access_log_is_off(service):
    service.get("/nothing-here")
    assert service.wait_log("][GET /nothing-here]=>[404 Not Found]")


@pytest.mark.parametrize("request_bytes, answer", [
    (b"GARBAGE\r\n\r\n", b"HTTP/1.1 400 Bad Request\r\n"),
    (b"GET /\x01 HTTP/1.1\r\nHost: localhost\r\n\r\n", b"HTTP/1.1 400 Bad Request\r\n"),
    (b"GET /" + b"a" * 20000 + b" HTTP/1.1\r\nHost: localhost\r\n\r\n", b"HTTP/1.1 431 Request Header Fields Too Large\r\n"),
    (b"GET / HTTP/1.1\r\nHost: localhost\r\nX-Long: " + b"b" * 20000 + b"\r\n\r\n",
     b"HTTP/1.1 431 Request Header Fields Too Large\r\n"),
    (b"POST /ping HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2000000\r\n\r\n", b"HTTP/1.1 413 Payload Too Large\r\n"),
])
def test_malformed_request_is_answered_before_the_close(service, request_bytes, answer):
    received = raw_exchange(service.port, request_bytes)
    assert received.startswith(answer), received[:200]
    assert b"Connection: close\r\n" in received
    assert service.wait_log("bad request (")
    assert service.get("/ping") == (200, b"pong")


def test_host_filter(make_service):
    service = make_service(config="[server]\nsrvHost=cards.local\n", host_header="cards.local")
    assert service.get("/ping", headers={"Host": "cards.local:1234"}) == (200, b"pong")
    import http.client
    conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=5)
    conn.putrequest("GET", "/ping", skip_host=True)
    conn.putheader("Host", f"127.0.0.1:{service.port}")
    conn.endheaders()
    with pytest.raises((http.client.RemoteDisconnected, ConnectionResetError)):
        conn.getresponse()
    assert service.wait_log("forbid host: 127.0.0.1")
