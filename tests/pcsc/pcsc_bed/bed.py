"""The whole bed: a private pcscd with one virtual reader of two slots, and the cards put on them."""
import socket
import threading
from pathlib import Path

from . import client
from .daemon import PcscDaemon, ReadersMissing
from .slot import VirtualSlot

FRIENDLY_NAME = "Vorodor Virtual PCD"
_PORT_TRIES = 3


def free_port_pair():
    """A port whose successor is free too (the driver listens on both, on every address)."""
    while True:
        with socket.socket() as first:
            first.bind(("", 0))
            port = first.getsockname()[1]
            if port == 65535:
                continue
            with socket.socket() as second:
                try:
                    second.bind(("", port + 1))
                except OSError:
                    continue
        return port


class PcscBed:
    """Start with start(), end with close(). `slots[0]` and `slots[1]` are the reader's two slots."""

    def __init__(self, state_dir):
        self.state_dir = Path(state_dir)
        self.daemon = None
        self.slots = []
        # Unplugging may run on a card's thread (unplug_reader_on_command): what follows it waits for it.
        self._plugging = threading.Lock()

    @property
    def reader_names(self):
        return [slot.reader_name for slot in self.slots]

    @property
    def client_env(self):
        """What a client process (the service under test) needs to reach this daemon."""
        return {"PCSCLITE_CSOCK_NAME": str(self.daemon.socket)}

    def start(self, timeout=5):
        for attempt in range(_PORT_TRIES):
            self.daemon = PcscDaemon(self.state_dir, FRIENDLY_NAME, free_port_pair())
            try:
                self.daemon.start(timeout)
                break
            except ReadersMissing:
                if attempt == _PORT_TRIES - 1:
                    raise
        self.slots = [VirtualSlot(self.daemon.port + n, name) for n, name in enumerate(self.daemon.reader_names)]
        return self

    def close(self):
        """Takes every card away and stops the daemon; nothing of the bed keeps running."""
        for slot in self.slots:
            slot.remove()
        with self._plugging:
            if self.daemon:
                self.daemon.stop()

    def unplug_reader(self):
        """The reader goes away with both slots: the daemon stops (a reader.conf reader cannot leave a
        running pcscd), every card link is closed, and the reader's volatile key slots are lost."""
        with self._plugging:
            self.daemon.stop()
            for slot in self.slots:
                slot.reader.unplug()

    def unplug_reader_on_command(self, slot, prefix=b""):
        """Unplug the reader when the next command APDU starting with `prefix` reaches `slot`, before it is
        answered: the reader goes away in the middle of the command."""
        self._slot(slot).call_on_command(prefix, self.unplug_reader)

    def replug_reader(self, timeout=5):
        """The reader comes back under the same names on the same socket; cards still inserted reconnect."""
        with self._plugging:
            self.daemon.start(timeout)

    def wait_for_card(self, slot, present=True, timeout=3):
        """Waits until the daemon reports a card in `slot` (index or VirtualSlot), or none with
        present=False. Returns the ATR the daemon holds (b"" once empty)."""
        return client.wait_for_card(self._slot(slot).reader_name, present, timeout)

    def connect(self, slot, timeout=3):
        """A client connection to the card in `slot` once the daemon sees it."""
        self.wait_for_card(slot, True, timeout)
        return client.Card(self._slot(slot).reader_name)

    def _slot(self, slot):
        return self.slots[slot] if isinstance(slot, int) else slot
