"""The command line, the URL-scheme launch and the signals to a running instance."""
import os
import stat
import subprocess
import time

import pytest

from vorodor_service import BINARY, Service


def run(args, data_home, env=None, timeout=20):
    full_env = dict(os.environ, XDG_DATA_HOME=str(data_home), VORODOR_BROWSER="true")
    full_env.update(env or {})
    return subprocess.run([str(BINARY)] + list(args), env=full_env, capture_output=True, text=True, timeout=timeout)


def recording_browser(tmp_path):
    """A browser stand-in that appends every URL it is asked to open to a file."""
    log = tmp_path / "opened.txt"
    script = tmp_path / "browser.sh"
    script.write_text(f'#!/bin/sh\necho "$1" >> "{log}"\n')
    script.chmod(script.stat().st_mode | stat.S_IEXEC)
    return script, log


def wait_for_file(path, timeout=5):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and path.read_text():
            return path.read_text()
        time.sleep(0.05)
    return path.read_text() if path.exists() else ""


@pytest.mark.parametrize("args", [["-v"], ["--version"]])
def test_version_text(tmp_path, args):
    result = run(args, tmp_path)
    assert result.returncode == 0
    assert result.stdout.startswith("vorodor Ver:2.1.0 Build:Release-x86_64-Linux-")
    assert result.stdout.endswith(" \n")


@pytest.mark.parametrize("args", [["-h"], ["--help"]])
def test_help_lists_every_option(tmp_path, args):
    result = run(args, tmp_path)
    assert result.returncode == 0
    for text in ["Print this information", "Print Version", "Set listen port",
                 "send signal to process, signal=[start,stop,restart,status]"]:
        assert text in result.stdout
    assert not (tmp_path / "kelmora").exists()  # nothing is prepared for -h


@pytest.mark.parametrize("args, text", [
    (["-x"], "Invalid option '-x'"),
    (["--bogus"], "Invalid option '--bogus'"),
    (["-p"], "Option '-p' requires an argument"),
])
def test_parse_errors(tmp_path, args, text):
    result = run(args, tmp_path)
    assert result.returncode != 0
    assert text in result.stdout


def test_reload_is_refused_without_touching_a_running_service(make_service):
    service = make_service()
    result = run(["-s", "reload"], service.data_home)
    assert result.returncode == 255
    assert result.stdout == "Invalid signal: 'reload'\n"
    assert service.get("/ping") == (200, b"pong")


def test_status_stop_and_restart(make_service, tmp_path):
    service = make_service()
    result = run(["-s", "status"], service.data_home)
    assert result.returncode == 0
    assert f"running, pid={service.proc.pid}" in result.stdout

    # restart: the old process goes, a new one takes the pid file and serves.
    restarted = subprocess.Popen([str(BINARY), "-s", "restart", "-p", str(service.port)],
                                 env=service.env, stdout=subprocess.PIPE, text=True)
    try:
        assert service.proc.wait(timeout=15) == 0
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and f"pid={restarted.pid}" not in run(["-s", "status"], service.data_home).stdout:
            time.sleep(0.1)
        assert f"running, pid={restarted.pid}" in run(["-s", "status"], service.data_home).stdout

        result = run(["--signal=stop"], service.data_home)
        assert result.returncode == 0
        assert restarted.wait(timeout=15) == 0
    finally:
        if restarted.poll() is None:
            restarted.kill()
    result = run(["-s", "status"], service.data_home)
    assert "stopped" in result.stdout
    assert not (service.run_dir / "logs" / "vorodor.pid").exists()


def test_stop_without_instance(tmp_path):
    result = run(["-s", "stop"], tmp_path)
    assert result.returncode == 0
    assert "not running" in result.stdout


def test_start_while_running_opens_the_browser_on_it(make_service, tmp_path):
    service = make_service()
    browser, opened = recording_browser(tmp_path)
    result = run(["-s", "start"], service.data_home, env={"VORODOR_BROWSER": str(browser)})
    assert result.returncode == 0
    assert result.stdout == ""  # start requests stay silent
    assert wait_for_file(opened) == f"http://127.0.0.1:{service.port}\n"


def test_normal_start_opens_the_browser(make_service, tmp_path):
    browser, opened = recording_browser(tmp_path)
    service = make_service(env={"VORODOR_BROWSER": str(browser)})
    assert wait_for_file(opened) == f"http://127.0.0.1:{service.port}\n"


@pytest.mark.parametrize("url", ['"vorodor://start/?"', "vorodor://start/?"])
def test_url_launch_without_options(make_service, tmp_path, url):
    browser, opened = recording_browser(tmp_path)
    service = Service(tmp_path / "xdg", env={"VORODOR_BROWSER": str(browser)})
    # The URL carries no port: give the free port through the configuration file.
    service.write_config(f"[server]\nport={service.port}\n")
    service.args = [url]
    service.start()
    try:
        assert service.status()["port"] == service.port
        time.sleep(0.3)
        assert not opened.exists()  # a launch by URL never opens the browser
    finally:
        assert service.stop() == 0


def test_url_query_carries_options(make_service, tmp_path):
    service = Service(tmp_path / "xdg")
    service.args = [f"vorodor://start/?--port={service.port}&-s&start"]
    service.start()
    try:
        assert service.status()["port"] == service.port
    finally:
        service.stop()


def test_url_followed_by_a_second_word_is_not_a_url(tmp_path):
    # Two pieces: the URL is an ordinary (ignored) argument, -v is an option.
    result = run(["vorodor://start/?-p&1", "-v"], tmp_path)
    assert result.returncode == 0
    assert result.stdout.startswith("vorodor Ver:2.1.0")


@pytest.mark.parametrize("value", ["0", "abc"])
def test_port_option_zero_or_text_is_ignored(make_service, tmp_path, value):
    service = Service(tmp_path / "xdg")
    service.write_config(f"[server]\nport={service.port}\n")
    service.args = ["-p", value]
    service.start()
    try:
        assert service.status()["port"] == service.port
    finally:
        service.stop()
    assert f"port={service.port}\n" in service.config_path.read_text()


def test_port_option_is_saved(make_service):
    service = make_service()
    assert f"port={service.port}\n" in service.config_path.read_text()


def test_bind_failure_reports_the_error(make_service, tmp_path):
    first = make_service()
    # Another user's instance (own run directory) on the same port cannot bind.
    result = run(["-p", str(first.port)], tmp_path / "other")
    assert result.returncode == 98  # EADDRINUSE
    assert result.stdout == "bind port run error 98: Address already in use\n"


def test_second_start_while_starting_is_refused(tmp_path):
    # Hold the start-up lock the way a racing start-up would.
    import fcntl
    run_dir = tmp_path / "kelmora" / "vorodor"
    run_dir.mkdir(parents=True)
    with open(run_dir / "vorodor.startup.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        result = run(["-s", "status"], tmp_path)
    assert result.returncode == 255
    assert result.stdout == "Please do not open it too quickly or repeatedly \n"


def test_sigint_stops_cleanly(make_service):
    service = make_service()
    service.proc.send_signal(2)
    assert service.proc.wait(timeout=10) == 0


def test_unusable_run_directory_is_named(tmp_path):
    run_dir = tmp_path / "kelmora" / "vorodor"
    run_dir.parent.mkdir(parents=True)
    run_dir.write_text("a file where the run directory belongs")
    result = run([], tmp_path)
    assert result.returncode == 255
    assert result.stdout == f"The run directory {run_dir} cannot be used: Not a directory\n"
