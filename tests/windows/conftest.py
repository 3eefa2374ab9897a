"""The Windows tests reuse the end-to-end harness of tests/e2e (scripts/test-windows.sh runs them with
VORODOR_WINE_LOADER and VORODOR_BUILD_DIR=build-windows)."""
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from vorodor_service import Service  # noqa: E402


@pytest.fixture
def make_service(tmp_path):
    """Factory of started services, each with its private run directory; all are stopped at the end."""
    started = []

    def make(**options):
        service = Service(tmp_path / f"appdata{len(started)}", **options)
        started.append(service)
        return service.start()

    yield make
    for service in started:
        service.stop()
