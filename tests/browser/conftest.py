import sys
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(TESTS / "e2e"), str(TESTS / "pcsc")]

from pcsc_bed.fixtures import private_pcsc_socket  # noqa: E402,F401  (keeps the service off a system pcscd)


@pytest.fixture(scope="session", autouse=True)
def no_system_pcscd(private_pcsc_socket):
    return private_pcsc_socket
