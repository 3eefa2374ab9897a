"""However a WebSocket ends, its slot, its session and its sockets are given back: a service whose
every slot has been used and ended still serves, and holds the descriptors it held before."""
import time

import pytest

SLOTS = 8
# Short pings, so a peer that stops answering is found within a second.
CONFIG = f"[server]\nworkerNum=2\nmaxConnect={SLOTS}\n"
DEADLINES = {"VORODOR_DEADLINES_MS": "idle=1000"}


def open_busy_session(service):
    """A logged-in session that holds a UDP socket."""
    client = service.session()
    opened = client.call({"ack": "u", "code": 700, "udpIdx": 0, "addr": "127.0.0.1", "port": 0,
                           "broadcast": False})
    assert opened["retval"] is True
    return client


def refuse(client, frame):
    client.send_text(frame)
    assert client.closed_after()


def send_binary(client):
    client._run(client.conn.send(b'{"ack": "a", "code": 1}'))
    assert client.closed_after()


def baseline_fds(service):
    """The descriptors of a service whose every loop has served a session (a loop sets up its
    polling on its first socket)."""
    clients = [service.ws() for _ in range(SLOTS)]
    for client in clients:
        client.close()
    assert service.wait_settled(service.open_fds())
    return service.open_fds()


ENDINGS = {
    "not json": lambda c: refuse(c, "not json"),
    "no code": lambda c: refuse(c, '{"ack": "a"}'),
    "imp message": lambda c: refuse(c, '{"ack": "a", "code": 1, "imp": 3}'),
    "handler violation": lambda c: refuse(c, '{"ack": "a", "code": 400, "sw": -1}'),
    "binary frame": send_binary,
    "peer close": lambda c: c.close(),
}


@pytest.mark.parametrize("ending", ENDINGS)
def test_every_ending_gives_the_slot_back(make_service, ending):
    service = make_service(config=CONFIG, env=DEADLINES)
    fds = baseline_fds(service)
    # Twice the limit: one slot kept by an ended connection would refuse the second round.
    for _ in range(2):
        clients = [open_busy_session(service) for _ in range(SLOTS)]
        for client in clients:
            ENDINGS[ending](client)
        assert service.wait_settled(fds), service.status()
    good = service.session()
    assert good.call({"ack": "g", "code": 4})["err"] == 103
    good.close()


def test_peers_that_stop_answering_pings_are_released(make_service):
    service = make_service(config=CONFIG, env=DEADLINES)
    fds = baseline_fds(service)
    for _ in range(2):
        clients = [open_busy_session(service) for _ in range(SLOTS)]
        # The clients' loop does not run while the test sleeps: nobody answers the service's pings.
        time.sleep(1.5)
        assert service.wait_settled(fds), service.status()
        for client in clients:
            assert client.closed_after()
    good = service.session()
    assert good.call({"ack": "g", "code": 4})["err"] == 103
    good.close()


def test_shutdown_ends_every_session(make_service):
    service = make_service(config=CONFIG)
    clients = [open_busy_session(service) for _ in range(SLOTS)]
    assert service.stop() == 0
    for client in clients:
        assert client.closed_after()
