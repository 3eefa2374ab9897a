"""HTTPS and secure WebSocket on the one port: certificate lookup, fallback to plain HTTP, the
server-name check, the host filter over TLS and session resumption with tickets."""
import http.client
import re
import shutil
import socket
import ssl
import subprocess

import pytest

from vorodor_service import HttpsToLoopback

SRV_HOST = "cards.local"


@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    """A self-signed certificate for cards.local and 127.0.0.1, and its key."""
    folder = tmp_path_factory.mktemp("cert")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", str(folder / "host.key"), "-out", str(folder / "host.crt"), "-days", "2",
                    "-subj", f"/CN={SRV_HOST}", "-addext", f"subjectAltName=DNS:{SRV_HOST},IP:127.0.0.1"],
                   check=True, capture_output=True)
    return folder


def trusting(certificate, check_hostname=True):
    ctx = ssl.create_default_context(cafile=str(certificate / "host.crt"))
    ctx.check_hostname = check_hostname
    return ctx


def start_tls(make_service, certificate, config="", files=("host.crt", "host.key"), host_header=None, client_tls=True,
              env=None):
    """A service with tlsEnable set; the files go under the run directory's ssl/ folder, where the
    default relative names are found (neither the current nor the program directory has them)."""
    service = make_service(config="[server]\ntlsEnable=true\n" + config, host_header=host_header, start=False,
                           env=env)
    (service.run_dir / "ssl").mkdir(parents=True)
    for name in files:
        shutil.copy(certificate / name, service.run_dir / "ssl" / name)
    if client_tls:
        service.client_tls = trusting(certificate)
    return service.start()


def fetch_ping(port, ctx, server_name="127.0.0.1", session=None):
    """One GET /ping on its own TLS connection: (body, session, reused). Reading to the end also
    takes in the TLS 1.3 tickets, which arrive after the handshake."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
        with ctx.wrap_socket(raw, server_hostname=server_name, session=session) as tls:
            tls.sendall(f"GET /ping HTTP/1.1\r\nHost: {server_name}\r\nConnection: close\r\n\r\n".encode())
            data = b""
            while chunk := tls.recv(4096):
                data += chunk
            return data.split(b"\r\n\r\n", 1)[1], tls.session, tls.session_reused


def test_https_and_secure_websocket(make_service, certificate):
    service = start_tls(make_service, certificate)
    assert service.get("/ping") == (200, b"pong")
    assert service.status()["tlsEnable"] is True
    assert "tlsEnable=true" in service.config_path.read_text()
    client = service.session()  # logs in over wss
    assert service.status()["sessionNum"] == 1
    client.close()
    plain = http.client.HTTPConnection("127.0.0.1", service.port, timeout=5)
    with pytest.raises((http.client.RemoteDisconnected, ConnectionResetError)):
        plain.request("GET", "/ping")
        plain.getresponse()


@pytest.mark.parametrize("files, config, log", [
    ((), "", "TLS crtFile ssl/host.crt error"),
    (("host.crt",), "", "TLS keyFile ssl/host.key error"),
    (("host.crt", "host.key"), "keyFile=ssl/host.crt\n", "TLS newSslCtx error"),  # a certificate is no key
])
def test_failed_set_up_falls_back_to_plain_http(make_service, certificate, files, config, log):
    service = start_tls(make_service, certificate, config, files, client_tls=False)
    assert service.get("/ping") == (200, b"pong")
    assert service.status()["tlsEnable"] is False
    assert "tlsEnable=false" in service.config_path.read_text()
    assert service.wait_log(log)


@pytest.mark.parametrize("server_name, log", [
    (SRV_HOST, None),
    ("other.local", "forbid tls servername: other.local"),
    ("CARDS.LOCAL", "forbid tls servername: CARDS.LOCAL"),  # exact bytes only
    (None, "tls servername does not exist"),
])
def test_server_name_check(make_service, certificate, server_name, log):
    service = start_tls(make_service, certificate, f"srvHost={SRV_HOST}\n", host_header=SRV_HOST)
    ctx = trusting(certificate, check_hostname=False)
    if log is None:
        assert fetch_ping(service.port, ctx, server_name)[0] == b"pong"
        return
    with pytest.raises(ssl.SSLError):
        fetch_ping(service.port, ctx, server_name)
    assert service.wait_log(log)
    assert re.search(r"127\.0\.0\.1:\d+ " + re.escape(log), service.log_text())
    assert service.get("/ping") == (200, b"pong")


def test_host_filter_over_tls(make_service, certificate):
    service = start_tls(make_service, certificate, f"srvHost={SRV_HOST}\n", host_header=SRV_HOST)
    conn = HttpsToLoopback(service.port, service.client_tls, SRV_HOST)
    conn.putrequest("GET", "/ping", skip_host=True)
    conn.putheader("Host", f"127.0.0.1:{service.port}")
    conn.endheaders()
    with pytest.raises((http.client.RemoteDisconnected, ConnectionResetError, ssl.SSLError)):
        conn.getresponse()
    assert service.wait_log("forbid host: 127.0.0.1")


@pytest.mark.parametrize("version", [ssl.TLSVersion.TLSv1_2, ssl.TLSVersion.TLSv1_3])
def test_session_resumption_with_a_ticket(make_service, certificate, version):
    service = start_tls(make_service, certificate)
    ctx = trusting(certificate)
    ctx.maximum_version = version
    body, session, reused = fetch_ping(service.port, ctx)
    assert body == b"pong" and not reused and session.has_ticket
    body, _, reused = fetch_ping(service.port, ctx, session=session)
    assert body == b"pong" and reused


def closed_within(sock, seconds):
    sock.settimeout(seconds)
    try:
        return sock.recv(4096) == b""
    except ConnectionResetError:
        return True


def test_broken_handshakes_lose_only_their_own_connection(make_service, certificate):
    service = start_tls(make_service, certificate, env={"VORODOR_DEADLINES_MS": "handshake=400"})
    silent = socket.create_connection(("127.0.0.1", service.port), timeout=5)
    halfway = socket.create_connection(("127.0.0.1", service.port), timeout=5)
    halfway.sendall(bytes.fromhex("160301020001"))  # the start of a ClientHello, then nothing
    with socket.create_connection(("127.0.0.1", service.port), timeout=5) as garbage:
        garbage.sendall(b"\x00" * 64 + b"\r\n\r\n")
        try:
            while garbage.recv(4096):
                pass
        except ConnectionResetError:
            pass
    # The stalled handshakes wait for their own deadline; everyone else is served meanwhile.
    assert service.get("/ping") == (200, b"pong")
    assert closed_within(silent, 3) and closed_within(halfway, 3)
    silent.close()
    halfway.close()
    assert service.status()["connectNum"] == 1
