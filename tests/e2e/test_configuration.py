"""The configuration file a start writes, its defaults and the worker and connection limits."""
import os
import re
import subprocess

import pytest

from vorodor_service import BINARY, Service, port_taken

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
allowOrigins=
[login]
user=public
pass=Vulmir
"""


def keys_of(text):
    return re.findall(r"^(\w+)=", text, re.M)


def test_first_start_writes_every_key_in_order(tmp_path):
    # The eighteen keys every installation knows, then the service's own allowOrigins, saved after
    # them and so last in [server].
    # No -p: the defaults decide the port, so this one test needs 3080 free.
    if port_taken(3080):
        pytest.skip("port 3080 is taken on this machine (another service listens there)")
    service = Service(tmp_path / "xdg", port=3080)
    service.args = []
    try:
        service.start()
    except RuntimeError:
        service.stop()
        if port_taken(3080):
            pytest.skip("port 3080 was taken on this machine while the service started")
        raise
    try:
        text = service.config_path.read_text()
        assert text == FIRST_START
        assert len(keys_of(text)) == 19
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
    assert len(keys_of(text)) == 19
    reply = service.ws().call({"ack": "a", "code": 0, "user": "alice", "pass": "Vulmir"})
    assert reply["err"] == 0


BROKEN = "[login]\nuser=alice\npass=private\n[server\nport=?=\n"


def refused_start(service):
    """Starts the service, which must refuse: (exit code, what it printed)."""
    proc = subprocess.run([str(BINARY)] + service.args, env=service.env, capture_output=True, text=True, timeout=10)
    return proc.returncode, proc.stdout


def unusable_file(kind, path):
    path.parent.mkdir(parents=True, exist_ok=True)
    if kind == "bad line":
        path.write_text(BROKEN)
        return f"{path}, line 4: unmatched '['"
    if kind == "directory":
        path.mkdir()
        return f"{path}: is a directory"
    if kind == "pipe":
        os.mkfifo(path)  # would block a reader, and be replaced by a save
        return f"{path}: is not a regular file"
    path.write_text(BROKEN)
    path.chmod(0)
    return f"{path}: Permission denied"


@pytest.mark.parametrize("kind", ["bad line", "directory", "pipe",
                                  pytest.param("unreadable", marks=pytest.mark.skipif(
                                      os.geteuid() == 0, reason="root reads any file"))])
def test_unusable_file_stops_the_start_and_stays_as_it_was(make_service, kind):
    service = make_service(start=False)
    reason = unusable_file(kind, service.config_path)
    before = os.lstat(service.config_path)
    code, printed = refused_start(service)
    assert code != 0
    assert printed == f"The configuration file cannot be used: {reason}\n"
    after = os.lstat(service.config_path)
    assert (after.st_mode, after.st_size, after.st_mtime_ns) == (before.st_mode, before.st_size, before.st_mtime_ns)
    if kind == "bad line":
        assert service.config_path.read_text() == BROKEN
    assert not (service.config_path.parent / "vorodor.conf.tmp").exists()
    # No log was started with default settings either (its retention would prune the user's logs).
    assert not list((service.run_dir / "logs").glob("vorodor.*.log"))


def test_unusable_file_does_not_prevent_a_stop(make_service):
    service = make_service()
    service.config_path.write_text(BROKEN)
    proc = subprocess.run([str(BINARY), "-s", "stop"], env=service.env, capture_output=True, text=True, timeout=20)
    assert proc.returncode == 0 and "stopped" in proc.stdout
    assert service.proc.wait(timeout=5) == 0
    assert service.config_path.read_text() == BROKEN


def test_byte_order_mark_is_accepted(make_service):
    service = make_service(start=False)
    service.config_path.parent.mkdir(parents=True)
    service.config_path.write_bytes(b"\xef\xbb\xbf[login]\nuser=alice\n")
    service.start()
    assert service.ws().call({"ack": "a", "code": 0, "user": "alice", "pass": "Vulmir"})["err"] == 0


def test_unwritable_file_leaves_the_service_running(make_service):
    service = make_service(start=False)
    # The save goes through a temporary next to the file: a directory there makes it fail.
    (service.config_path.parent / "vorodor.conf.tmp").mkdir(parents=True)
    service.start()
    assert service.get("/ping") == (200, b"pong")
    assert service.status()["port"] == service.port
    assert not service.config_path.exists()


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
    # The warning would name the request; a bare "404" could be a time stamp's milliseconds.
    assert "/missing" not in service.log_text()
