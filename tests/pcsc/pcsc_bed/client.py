"""A few PC/SC client calls through pyscard, for the bed's readiness checks, its waits and its tests.

pcsc-lite's client library reads PCSCLITE_CSOCK_NAME once per process, on the first call: the daemon
module sets it before anything here runs.
"""
import time
from contextlib import contextmanager


def _scard():
    from smartcard import scard  # imported late: only beds and their users need pyscard

    return scard


def _establish(scard):
    result, handle = scard.SCardEstablishContext(scard.SCARD_SCOPE_USER)
    if result != scard.SCARD_S_SUCCESS:
        raise ConnectionError(scard.SCardGetErrorMessage(result))
    return handle


@contextmanager
def context():
    """An established PC/SC context; raises ConnectionError when the daemon does not answer."""
    scard = _scard()
    handle = _establish(scard)
    try:
        yield handle
    finally:
        scard.SCardReleaseContext(handle)


def list_readers():
    """The daemon's reader names; raises ConnectionError when it does not answer."""
    scard = _scard()
    with context() as handle:
        result, readers = scard.SCardListReaders(handle, [])
    if result == scard.SCARD_E_NO_READERS_AVAILABLE:
        return []
    if result != scard.SCARD_S_SUCCESS:
        raise ConnectionError(scard.SCardGetErrorMessage(result))
    return list(readers)


def wait_for_card(reader, present, timeout):
    """Waits on the daemon (SCardGetStatusChange) until `reader` holds a card (`present`) or is empty.
    Returns the card's ATR (or b"" once empty); raises TimeoutError."""
    scard = _scard()
    wanted = scard.SCARD_STATE_PRESENT if present else scard.SCARD_STATE_EMPTY
    deadline = time.monotonic() + timeout
    with context() as handle:
        known = scard.SCARD_STATE_UNAWARE
        while True:
            remaining_ms = max(0, int((deadline - time.monotonic()) * 1000))
            result, states = scard.SCardGetStatusChange(handle, remaining_ms, [(reader, known)])
            if result == scard.SCARD_E_TIMEOUT:
                raise TimeoutError(f"{reader!r}: no card {'inserted' if present else 'removed'} in {timeout} s")
            if result != scard.SCARD_S_SUCCESS:
                raise ConnectionError(scard.SCardGetErrorMessage(result))
            _, event, atr = states[0]
            if event & wanted:
                return bytes(atr) if present else b""
            known = event & ~scard.SCARD_STATE_CHANGED


class Card:
    """A shared T=0/T=1 connection to the card in `reader`."""

    def __init__(self, reader):
        scard = self._scard = _scard()
        self._context = _establish(scard)
        result, self.handle, self.protocol = scard.SCardConnect(
            self._context, reader, scard.SCARD_SHARE_SHARED, scard.SCARD_PROTOCOL_T0 | scard.SCARD_PROTOCOL_T1)
        if result != scard.SCARD_S_SUCCESS:
            scard.SCardReleaseContext(self._context)
            raise ConnectionError(scard.SCardGetErrorMessage(result))

    def transmit(self, apdu):
        """(PC/SC result, response bytes); no bytes unless the result is success."""
        result, answer = self._scard.SCardTransmit(self.handle, self.protocol, list(bytes(apdu)))
        # On failure pyscard hands back its whole receive buffer, whatever it holds.
        return result, bytes(answer) if result == self._scard.SCARD_S_SUCCESS else b""

    def send(self, apdu_hex):
        """The response to an APDU written in hex, as hex; fails the caller unless PC/SC carried it."""
        result, answer = self.transmit(bytes.fromhex(apdu_hex))
        if result != self._scard.SCARD_S_SUCCESS:
            raise ConnectionError(self._scard.SCardGetErrorMessage(result))
        return answer.hex().upper()

    def reconnect_with_reset(self):
        scard = self._scard
        result, self.protocol = scard.SCardReconnect(self.handle, scard.SCARD_SHARE_SHARED,
                                                     scard.SCARD_PROTOCOL_T0 | scard.SCARD_PROTOCOL_T1,
                                                     scard.SCARD_RESET_CARD)
        return result

    def close(self):
        self._scard.SCardDisconnect(self.handle, self._scard.SCARD_LEAVE_CARD)
        self._scard.SCardReleaseContext(self._context)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
