"""One slot of the virtual reader: the card side of the driver's socket on one port.

Inserting a card connects to the driver, removing it closes the connection. While a card is inserted the
link reconnects whenever the driver goes away (the daemon stopped) and comes back, as a card left lying
on an unplugged reader is seen again once the reader is back.
"""
import socket
import threading

from . import wire
from .contactless_reader import ContactlessReader

_RETRY_SECONDS = 0.05
_JOIN_SECONDS = 5


class VirtualSlot:
    def __init__(self, port, reader_name):
        self.port = port
        self.reader_name = reader_name  # the name the daemon gives this slot
        self.reader = ContactlessReader()
        self.exchanges = []  # (command APDU, response APDU) in the order they arrived
        self._card = None
        self._trigger = None  # (prefix, action) for the next command starting with prefix
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._sock = None
        self._thread = None

    @property
    def card(self):
        """The card on the reader, or None (also once remove_on_command has taken it away)."""
        return self._card if self._thread is not None and self._thread.is_alive() else None

    def insert(self, card):
        """Put `card` on the reader; the daemon sees it at its next presence poll."""
        if self.card is not None:
            raise RuntimeError(f"slot {self.reader_name!r} already holds a card")
        self.remove()
        self._card = card
        self._stop.clear()
        self._thread = threading.Thread(target=self._run, name=f"vpcd-card-{self.port}", daemon=True)
        self._thread.start()

    def remove(self):
        """Take the card away (closes its connection); returns the card, or None if there was none."""
        card = self.card
        self._trigger = None
        self._stop.set()
        self._close_socket()
        if self._thread is not None:
            self._thread.join(_JOIN_SECONDS)
            if self._thread.is_alive():
                raise RuntimeError(f"the card link on port {self.port} did not stop")
        self._thread = None
        self._card = None
        return card

    def remove_on_command(self, prefix=b""):
        """Take the card away when the next command APDU starting with `prefix` arrives, before answering
        it: the command is lost in the middle, as when a card leaves the field."""
        self._trigger = (bytes(prefix), None)

    def call_on_command(self, prefix, action):
        """Run `action()` (on the card's thread) when the next command APDU starting with `prefix` arrives,
        before the card answers it."""
        self._trigger = (bytes(prefix), action)

    def _run(self):
        while not self._stop.is_set():
            try:
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=1)
            except OSError:
                self._stop.wait(_RETRY_SECONDS)
                continue
            sock.settimeout(None)
            with self._lock:
                if self._stop.is_set():
                    sock.close()
                    return
                self._sock = sock
            try:
                self._serve(sock)
            except OSError:
                pass  # the driver or remove() closed the connection
            finally:
                self._close_socket()
                self._card.power_off()

    def _serve(self, sock):
        while True:
            payload = wire.read_message(sock)
            if payload is None:
                return
            if len(payload) == 1:
                self._control(sock, payload[0])
                continue
            trigger = self._trigger
            if trigger is not None and payload.startswith(trigger[0]):
                self._trigger = None
                if trigger[1] is None:
                    self._stop.set()
                    return
                trigger[1]()
            answer = self.reader.transmit(self._card, payload)
            self.exchanges.append((payload, answer))
            wire.write_message(sock, answer)

    def _control(self, sock, code):
        if code == wire.GET_ATR:
            wire.write_message(sock, self._card.atr)
        elif code in (wire.POWER_OFF, wire.RESET):
            self._card.power_off()

    def _close_socket(self):
        with self._lock:
            sock, self._sock = self._sock, None
        if sock is not None:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
