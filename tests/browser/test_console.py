"""The console page at / in headless Chromium, against the real service and an emulated reader."""
import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from test_readers import SimReader
from vorodor_service import BUILD, Service

HERE = Path(__file__).resolve().parent
ARTIFACTS = BUILD / "browser-artifacts"
CARD_UID = "01020304"
USER, PASSWORD = "desk", "Tesmuri"
LOGIN = f"[login]\nuser={USER}\npass={PASSWORD}\n"


def origins_listed(value):
    if isinstance(value, list):
        return any(str(v).strip() for v in value)
    return isinstance(value, str) and bool(value.replace(",", " ").replace(";", " ").split())


@pytest.fixture
def service(tmp_path):
    started = Service(tmp_path / "xdg", config=LOGIN).start()
    yield started
    started.stop()


@pytest.fixture
def ks_reader(tmp_path):
    scenario = tmp_path / "scenario.json"
    scenario.write_text(json.dumps({"cards": [{"type": "mifare1k", "uid": CARD_UID}]}))
    reader = SimReader("ks", scenario)
    yield reader
    reader.stop()


def test_console_opens_an_emulated_reader_and_shows_the_card_event(service, ks_reader):
    assert (HERE / "node_modules" / "playwright-core").is_dir(), "run: npm ci --prefix tests/browser"
    assert shutil.which("chromium"), "no chromium on PATH: scripts/setup.sh installs it"
    # A build may report its allowed page origins in /status; the page warns while there are none.
    allow_list = any(origins_listed(value) for key, value in service.status().items() if "origin" in key.lower())
    env = dict(os.environ, CONSOLE_URL=f"http://127.0.0.1:{service.port}/", LOGIN_USER=USER, LOGIN_PASS=PASSWORD,
               READER_TYPE="2", READER_PORT=ks_reader.path, CARD_UID=CARD_UID,
               ORIGIN_WARNING="0" if allow_list else "1", ARTIFACTS=str(ARTIFACTS))
    shutil.rmtree(ARTIFACTS, ignore_errors=True)  # the screenshots of this run only
    run = subprocess.run(["node", str(HERE / "console_flow.mjs")], env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, f"{run.stdout}\n{run.stderr}\nscreenshots: {ARTIFACTS}"
    assert "console flow passed" in run.stdout
    assert (ARTIFACTS / "03-card-event.png").is_file()
    assert (ARTIFACTS / "04-block-read.png").is_file()
