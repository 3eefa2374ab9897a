"""The configuration file a start writes, its defaults and the worker and connection limits."""
import os
import re

import pytest

from vorodor_service import Service

FIRST_START = """[log]
stdout=false
accessLog=false
level=WARN
fsync=false
remainDays=3
[server]
maxConnect=400
srvHost=
host=127.0.0.1
port=3080
workerNum=4
sslCipherSuite=TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256
crtFile=ssl/host.crt
keyFile=ssl/host.key
caFile=ssl/cacert.pem
tlsEnable=false
cors=true
[login]
user=public
pass=Vulmir
"""


def keys_of(text):
    return re.findall(r"^(\w+)=", text, re.M)


def test_first_start_writes_every_key_in_order(tmp_path):
    # No -p: the defaults decide the port, so this one test uses 3080 when it is free.
    service = Service(tmp_path / "xdg", port=3080)
    service.args = []
    try:
        service.start()
    except RuntimeError:
        pytest.skip("port 3080 is taken on this machine")
    try:
        text = service.config_path.read_text()
        assert text == FIRST_START
        assert len(keys_of(text)) == 18
        assert oct(os.stat(service.config_path).st_mode & 0o777) == "0o600"
    finally:
        service.stop()
    assert "Vulmir" not in service.log_text()


def test_port_option_comes_first_in_server(make_service):
    service = make_service()
    text = service.config_path.read_text()
    server = text.split("[server]\n")[1].split("[")[0]
    assert keys_of(server)[:2] == ["port", "maxConnect"]


def test_existing_file_keeps_its_order_and_gets_defaults(make_service, tmp_path):
    config = "[login]\nuser=alice\n[server]\ncrtFile=\nworkerNum=2\n[log]\nstdout=true\n"
    service = make_service(config=config)
    text = service.config_path.read_text()
    assert text.index("[login]") < text.index("[server]") < text.index("[log]")
    assert "user=alice\npass=Vulmir\n" in text
    assert "crtFile=ssl/host.crt\n" in text       # empty string value means the default
    assert "stdout=false\n" in text               # always reset
    assert len(keys_of(text)) == 18
    reply = service.ws().call({"ack": "a", "code": 0, "user": "alice", "pass": "Vulmir"})
    assert reply["err"] == 0


def test_broken_file_gives_the_defaults(make_service):
    service = make_service(config="[server\nport=?=\n[login]\nuser=a\nuser=b\n")
    status = service.status()
    assert status["workerNum"] == 4 and status["maxConnect"] == 400
    assert len(keys_of(service.config_path.read_text())) == 18


def test_unwritable_file_leaves_the_service_running(make_service, tmp_path):
    if os.geteuid() == 0:
        # root ignores permissions: make the path unusable instead (a directory where the file goes).
        service = Service(tmp_path / "xdg")
        service.config_path.mkdir(parents=True)
        service.start()
    else:
        service = Service(tmp_path / "xdg")
        service.config_path.parent.mkdir(parents=True)
        service.config_path.parent.chmod(0o500)
        service.start()
    try:
        assert service.get("/ping") == (200, b"pong")
        assert service.status()["port"] == service.port
    finally:
        service.stop()


@pytest.mark.parametrize("workers, max_connect, saved", [
    (0, 400, 400),
    (3, 400, 402),
    (8, 5, 8),
    (2000, 400, 1500),
])
def test_worker_and_connection_limits(make_service, workers, max_connect, saved):
    service = make_service(config=f"[server]\nworkerNum={workers}\nmaxConnect={max_connect}\n")
    status = service.status()
    assert status["workerNum"] == workers      # as configured, not as clamped
    assert status["maxConnect"] == saved
    assert f"maxConnect={saved}\n" in service.config_path.read_text()
    if workers == 2000:
        assert len(os.listdir(f"/proc/{service.proc.pid}/task")) >= 1500


def test_connection_limit_closes_extra_connections(make_service):
    import time
    service = make_service(config="[server]\nworkerNum=1\nmaxConnect=2\n")
    first, second = service.ws(), service.ws()
    with pytest.raises(Exception):
        service.ws()  # over the limit: closed before the upgrade
    first.close()
    # Once a connection has gone, a new one fits again.
    deadline = time.monotonic() + 5
    while True:
        try:
            third = service.ws()
            break
        except Exception:
            assert time.monotonic() < deadline
            time.sleep(0.05)
    third.close()
    second.close()


def test_log_level_and_retention(make_service, tmp_path):
    service = Service(tmp_path / "xdg")
    logs = service.run_dir / "logs"
    logs.mkdir(parents=True)
    for day in ["20000101", "20000102"]:
        (logs / f"vorodor.{day}.log").write_text("old\n")
    (logs / "notes.txt").write_text("keep\n")
    service.write_config("[log]\nlevel=ERROR\nremainDays=2\naccessLog=false\n")
    service.start()
    try:
        service.get("/missing")  # a 404 is logged at warning level, below ERROR
    finally:
        service.stop()
    assert not (logs / "vorodor.20000101.log").exists()
    assert not (logs / "vorodor.20000102.log").exists()
    assert (logs / "notes.txt").exists()
    assert "404" not in service.log_text()
