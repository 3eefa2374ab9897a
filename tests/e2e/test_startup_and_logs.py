"""What a user sees of a start and in the log: the start-up line, a refused port, the start and stop
lines, and at INFO why the service closed a connection or could not open a reader."""
import pytest

from test_command_line import recording_browser, run
from test_readers import SIM_USB, write_scenario

INFO = "[log]\nlevel=INFO\n"


def today_log(service):
    logs = sorted((service.run_dir / "logs").glob("vorodor.*.log"))
    assert len(logs) == 1, logs
    return logs[0]


def test_a_start_prints_one_line_with_the_url_the_configuration_and_the_log(make_service):
    service = make_service()
    line = service.proc.stdout.readline()
    assert line == (f"vorodor serves http://127.0.0.1:{service.port} - configuration {service.config_path}, "
                    f"log {today_log(service)}\n")
    assert service.stop() == 0
    assert service.proc.stdout.read() == ""  # that one line only


@pytest.mark.parametrize("args", [
    ["-p", "99999"],
    ["-p", "65536"],
    ["--port=-1"],
    ["vorodor://start/?-p&70000"],
])
def test_a_port_outside_1_to_65535_is_refused_and_never_saved(tmp_path, args):
    config = tmp_path / "kelmora" / "vorodor" / "etc" / "vorodor.conf"
    config.parent.mkdir(parents=True)
    config.write_text("[server]\nport=4321\n")
    result = run(args, tmp_path)
    value = args[-1].split("&")[-1] if args[0].startswith("vorodor:") else args[-1].split("=")[-1]
    assert result.returncode == 255
    assert result.stdout == f"Invalid port '{value}': the port must be 1..65535\n"
    assert config.read_text() == "[server]\nport=4321\n"
    assert not (tmp_path / "kelmora" / "vorodor" / "logs").exists()  # refused before anything was prepared


def test_no_browser_starts_without_opening_one(make_service, tmp_path):
    browser, opened = recording_browser(tmp_path)
    service = make_service(args=["--no-browser"], env={"VORODOR_BROWSER": str(browser)})
    # A start request meeting the running service does not open one either.
    assert run(["--no-browser"], service.data_home, env={"VORODOR_BROWSER": str(browser)}).returncode == 0
    assert service.stop() == 0
    assert not opened.exists()
    assert "--no-browser" in run(["-h"], tmp_path).stdout


@pytest.mark.parametrize("config", [None, "[log]\nlevel=ERROR\n"])
def test_each_start_and_stop_is_logged_above_the_configured_level(make_service, config):
    service = make_service(config=config)
    assert service.wait_log("started, serving")
    assert service.stop() == 0
    text = service.log_text()
    assert f"vorodor Ver:2.1.0 started, serving http://127.0.0.1:{service.port}\n" in text
    assert text.rstrip().endswith("vorodor stopped on SIGTERM")


def test_silent_keeps_even_the_start_and_stop_out(make_service):
    service = make_service(config="[log]\nlevel=SILENT\n")
    assert service.stop() == 0
    assert "started" not in service.log_text()


def send_binary(client):
    client._run(client.conn.send(b"\x01\x02"))


CLOSES = [
    ("binary frame", False, send_binary, "closed: a binary frame"),
    ("invalid JSON", False, lambda c: c.send_text('{"ack":'), "closed: invalid JSON (7 bytes)"),
    ("not an object", False, lambda c: c.send_text("[1]"),
     "closed: envelope: field 'ack' asked of an array, not of an object"),
    ("no ack", False, lambda c: c.send({"code": 1}), "closed: envelope: field 'ack' missing (a string wanted)"),
    ("code as text", False, lambda c: c.send({"ack": "a", "code": "1"}),
     "closed: envelope: field 'code' is a string, not an integer"),
    ("login without a password", False, lambda c: c.send({"ack": "l", "code": 0, "user": "public"}),
     "closed: code 0: field 'pass' missing (a string wanted)"),
    ("negative status word", True, lambda c: c.send({"ack": "s", "code": 400, "sw": -1}),
     "closed: code 400: field 'sw' is an integer, not an unsigned integer"),
    ("reader slot field of the wrong type", True, lambda c: c.send({"ack": "r", "code": 101, "rfIdx": 2.0}),
     "closed: code 101: field 'rfIdx' is a number with a fraction, not an unsigned integer"),
    ("ID-card check without idle", True, lambda c: c.send({"ack": "i", "code": 403}),
     "closed: code 403: field 'idle' missing (a boolean wanted)"),
]


def test_at_info_each_connection_the_dispatcher_closes_is_logged_with_its_reason(make_service):
    service = make_service(config=INFO)
    for name, login, send, reason in CLOSES:
        client = service.session() if login else service.ws()
        try:
            send(client)
            assert client.closed_after(), name
        finally:
            client.close()
        assert service.wait_log(reason), (name, service.log_text())
    # The peer goes first, as in the other lines about a connection.
    assert "] closed: a binary frame" in service.log_text()


def test_at_the_default_level_closed_connections_leave_no_line(service):
    client = service.ws()
    client.send({"code": 1})
    assert client.closed_after()
    client.close()
    assert "closed:" not in service.log_text()


def open_reader(client, dev_type, slot=0):
    assert client.call({"ack": "c", "code": 100, "rfIdx": slot, "devType": dev_type})["err"] == 0
    return client.call({"ack": "o", "code": 105, "rfIdx": slot, "open": True})["retval"]


def test_at_info_each_failed_reader_open_is_logged_with_its_cause(make_service, tmp_path):
    assert SIM_USB.exists(), "build the vorodor-sim-usb target"
    service = make_service(config=INFO, env={
        "LD_PRELOAD": str(SIM_USB),
        "VORODOR_SIM_DEVICES": "4,6",
        "VORODOR_SIM_DENIED": "6",
        "VORODOR_SIM_SCENARIO": str(write_scenario(tmp_path)),
    })
    first, second = service.session(), service.session()
    try:
        assert open_reader(first, 1) == 0
        assert service.wait_log("reader open failed (LX HID reader): no device")
        assert open_reader(first, 6, slot=1) == 0
        assert service.wait_log("reader open failed (KS CH340 reader): permission denied on the device node")
        assert open_reader(first, 4, slot=2) == 1
        assert open_reader(second, 4) == -1
        assert service.wait_log("reader open failed (PV HID reader): busy in another session")
        assert service.log_text().count("reader open failed") == 3
    finally:
        first.close()
        second.close()
