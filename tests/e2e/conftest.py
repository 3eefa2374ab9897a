import sys
from pathlib import Path

import pytest

from vorodor_service import Service

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "pcsc"))
from pcsc_bed.fixtures import pcsc_bed, private_pcsc_socket  # noqa: E402,F401  (the PC/SC test bed)


@pytest.fixture(scope="session", autouse=True)
def no_system_pcscd(private_pcsc_socket):
    """Every vorodor started here looks for pcscd on the bed's private socket, never on the machine's."""
    return private_pcsc_socket


@pytest.fixture
def make_service(tmp_path):
    """Factory: make_service(args=..., config=..., env=..., binary=...) starts a vorodor; all are stopped at
    the end."""
    started = []

    def make(args=(), config=None, env=None, start=True, data_home=None, host_header=None, binary=None):
        service = Service(data_home or tmp_path / f"xdg{len(started)}", args=args, env=env, config=config,
                          host_header=host_header, binary=binary)
        started.append(service)
        return service.start() if start else service

    yield make
    for service in started:
        service.stop()


@pytest.fixture
def service(make_service):
    """A running vorodor with the built-in defaults on a free port."""
    return make_service()


@pytest.fixture
def session(service):
    """A logged-in WebSocket client of `service`."""
    client = service.session()
    yield client
    client.close()
