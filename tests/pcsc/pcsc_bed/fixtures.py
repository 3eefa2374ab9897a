"""pytest fixtures of the bed; a conftest imports them (`from pcsc_bed.fixtures import pcsc_bed`)."""
import os

import pytest

from .bed import PcscBed
from .daemon import Unavailable, client_socket


def unavailable(reason):
    # CI sets VORODOR_PCSC_REQUIRED so that a bed that cannot run fails instead of skipping unnoticed.
    if os.environ.get("VORODOR_PCSC_REQUIRED"):
        pytest.fail(f"PC/SC test bed unavailable: {reason}")
    pytest.skip(f"PC/SC test bed unavailable: {reason}")


@pytest.fixture
def pcsc_bed(tmp_path):
    """A started PcscBed: a private pcscd and its virtual reader's two empty slots. Pass
    `pcsc_bed.client_env` to the process under test. Skips, with the reason, where it cannot run."""
    try:
        import smartcard.scard  # noqa: F401
    except ImportError:
        unavailable("python3-pyscard is not installed (scripts/setup.sh installs it)")
    bed = PcscBed(tmp_path / "pcsc")
    try:
        bed.start()
    except Unavailable as reason:
        bed.close()
        unavailable(reason)
    yield bed
    bed.close()


@pytest.fixture(scope="session")
def private_pcsc_socket():
    """Points PCSCLITE_CSOCK_NAME of this process, and so of every client it starts, at the bed's socket
    path, so that no client reaches a system pcscd. The path (None where the bed cannot run)."""
    try:
        return client_socket()
    except Unavailable:
        return None
