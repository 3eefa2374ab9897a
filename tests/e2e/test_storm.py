"""A bounded storm of random traffic: the service neither crashes nor trips a sanitizer, loses no
reply of a well-behaved session, and gives back every connection, session and descriptor."""
import os
import time

import pytest

from storm import storm
from vorodor_service import _LOOP

COMMANDS = int(os.environ.get("VORODOR_STORM_COMMANDS", "3000"))
SEED = int(os.environ.get("VORODOR_STORM_SEED", "9"))


def test_storm_of_random_commands(make_service):
    service = make_service(config="[server]\nworkerNum=2\nmaxConnect=16\n")
    # Every loop has served a connection once, so the descriptor count is the idle one.
    for client in [service.ws() for _ in range(4)]:
        client.close()
    assert service.wait_settled(service.open_fds())
    fds = service.open_fds()

    started = time.monotonic()
    result = _LOOP.run_until_complete(storm(service.port, COMMANDS, connections=6, seed=SEED))
    elapsed = time.monotonic() - started

    assert not result.faults, result.faults[:5]
    assert result.sent >= COMMANDS and result.replies > COMMANDS // 2
    assert result.closes > 50 and result.connections > 50  # malformed frames did close connections
    assert result.well_behaved_replies > 0
    assert service.wait_settled(fds), service.status()
    client = service.session()
    assert client.call({"ack": "after", "code": 1})["err"] == 0
    client.close()
    assert service.proc.poll() is None
    assert service.stop() == 0
    errors = service.proc.stderr.read()
    assert "ERROR: AddressSanitizer" not in errors and "runtime error:" not in errors, errors[-3000:]
    print(f"storm: {result.sent} frames, {result.connections} connections, {elapsed:.1f} s")
