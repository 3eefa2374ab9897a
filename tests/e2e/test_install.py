"""cmake --install into a temporary prefix: the files it puts there, the installed service finding its
pages and the emulators' libraries, the systemd user unit, and an uninstall that leaves the prefix empty."""
import base64
import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from vorodor_service import BUILD, REPO, Service

WEB = REPO / "web"
LIBRARIES = ["libvorodor-sim-usb.so", "libsdtapi.so", "librfidlib_reader.so", "librfidlib_aip_iso14443A.so",
             "librfidlib_aip_iso15693.so"]


def expected_files():
    files = {"bin/vorodor", "bin/vorodor-sim", "share/man/man1/vorodor.1", "lib/udev/rules.d/70-vorodor.rules",
             "share/systemd/user/vorodor.service", "share/applications/vorodor-url.desktop"}
    files |= {f"lib/vorodor/{name}" for name in LIBRARIES}
    files |= {f"share/vorodor/web/{p.relative_to(WEB)}" for p in WEB.rglob("*") if p.is_file()}
    return files


def installed_files(prefix):
    return {str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file() or p.is_symlink()}


def usb_ids():
    """The readers' USB identities as the service's transports name them."""
    text = (REPO / "reader/transport/device_ids.hpp").read_text()
    return [(v.lower(), p.lower()) for v, p in re.findall(r"UsbId k\w+\{0x([0-9A-Fa-f]{4}), 0x([0-9A-Fa-f]{4})\}", text)]


@pytest.fixture
def install(tmp_path):
    """Installs the build into tmp_path/prefix for a user whose desktop settings live in tmp_path; the
    uninstall is the test's to run (and to check)."""
    env = dict(os.environ, HOME=str(tmp_path / "home"), XDG_CONFIG_HOME=str(tmp_path / "config"),
               XDG_DATA_HOME=str(tmp_path / "data"))
    prefix = tmp_path / "prefix"

    def cmake(*args):
        result = subprocess.run(["cmake", *args], env=env, capture_output=True, text=True, timeout=120)
        assert result.returncode == 0, result.stdout + result.stderr
        return result

    cmake("--install", str(BUILD), "--prefix", str(prefix))
    return prefix, env, lambda: cmake("--build", str(BUILD), "--target", "uninstall")


def xdg_handler(env, prefix):
    """The vorodor:// handler as the desktop finds it, with the prefix among its data folders."""
    return subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/vorodor"],
                          env=dict(env, XDG_DATA_DIRS=f"{prefix}/share"), capture_output=True, text=True,
                          timeout=30).stdout.strip()


def test_install_puts_each_file_in_its_place_and_uninstall_leaves_the_prefix_empty(install):
    prefix, env, uninstall = install
    assert installed_files(prefix) == expected_files()

    unit = (prefix / "share/systemd/user/vorodor.service").read_text()
    assert f"\nExecStart={prefix}/bin/vorodor --no-browser\n" in unit
    assert "\nWantedBy=default.target\n" in unit
    desktop = (prefix / "share/applications/vorodor-url.desktop").read_text()
    assert f"\nExec={prefix}/bin/vorodor %u\n" in desktop
    assert "\nMimeType=x-scheme-handler/vorodor;\n" in desktop
    rules = (prefix / "lib/udev/rules.d/70-vorodor.rules").read_text()
    assert usb_ids()
    for vendor, product in usb_ids():
        for line in (f'SUBSYSTEM=="usb", ATTR{{idVendor}}=="{vendor}", ATTR{{idProduct}}=="{product}", TAG+="uaccess"',
                     f'SUBSYSTEM=="hidraw", ATTRS{{idVendor}}=="{vendor}", ATTRS{{idProduct}}=="{product}", '
                     'TAG+="uaccess"'):
            assert line in rules.splitlines()
    if shutil.which("xdg-mime"):
        assert xdg_handler(env, prefix) == "vorodor-url.desktop"

    uninstall()
    assert prefix.is_dir() and list(prefix.iterdir()) == []
    if shutil.which("xdg-mime"):
        assert "vorodor" not in (Path(env["XDG_CONFIG_HOME"]) / "mimeapps.list").read_text()


def test_the_installed_service_serves_its_pages_and_finds_the_emulators(install, tmp_path):
    prefix, _, uninstall = install
    card = tmp_path / "card.json"
    card.write_text(json.dumps({"fields": {"name": "王五", "IDNo": "110105199001021234"}}, ensure_ascii=False))
    service = Service(tmp_path / "xdg", args=["--no-browser"], binary=prefix / "bin/vorodor",
                      env={"VORODOR_SIM_IDCARD": str(card)})
    service.start()
    try:
        status, body = service.get("/")
        assert status == 200 and body == (WEB / "index.html").read_bytes()
        client = service.session()
        assert client.call({"ack": "open", "code": 401})["retval"] is True  # lib/vorodor/libsdtapi.so
        assert client.call({"ack": "on", "code": 403, "idle": False})["retval"] is True
        reply = client.call({"ack": "read", "code": 404})
        assert reply["retval"] is True and reply["name"] == "王五" and base64.b64decode(reply["photo"])[:2] == b"BM"
        client.close()
    finally:
        assert service.stop() == 0
    uninstall()


def test_systemd_accepts_the_user_unit(install, tmp_path):
    prefix, env, uninstall = install
    try:
        if not shutil.which("systemd-analyze"):
            pytest.skip("systemd-analyze is not installed")
        runtime = tmp_path / "runtime"
        runtime.mkdir(mode=0o700)
        # The unit's Documentation= names the installed man page, which verify looks up.
        result = subprocess.run(["systemd-analyze", "--user", "verify", str(prefix / "share/systemd/user/vorodor.service")],
                                env=dict(env, XDG_RUNTIME_DIR=str(runtime), MANPATH=str(prefix / "share/man")),
                                capture_output=True, text=True, timeout=60)
        assert result.returncode == 0 and result.stderr == "", result.stderr
    finally:
        uninstall()


def test_the_man_page_documents_every_option(install):
    prefix, _, uninstall = install
    try:
        page = (prefix / "share/man/man1/vorodor.1").read_text()
        options = subprocess.run([str(prefix / "bin/vorodor"), "-h"], capture_output=True, text=True, timeout=10).stdout
        for name in re.findall(r"--([a-z-]+)", options):
            assert "\\-\\-" + name.replace("-", "\\-") in page, name
        assert "vorodor://start/?\\-p&8080" in page
        if shutil.which("groff"):
            lint = subprocess.run(["groff", "-man", "-ww", "-z", str(prefix / "share/man/man1/vorodor.1")],
                                  capture_output=True, text=True, timeout=30)
            assert lint.returncode == 0 and lint.stderr == "", lint.stderr
    finally:
        uninstall()
