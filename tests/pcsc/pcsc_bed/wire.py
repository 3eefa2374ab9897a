"""The virtual reader driver's socket protocol: every message is a 2-byte big-endian length and a payload.

A 1-byte payload from the driver is a control code; only GET_ATR is answered. Any longer payload is a
command APDU, answered with the response APDU.
"""
import socket
import struct

POWER_OFF = 0
POWER_ON = 1
RESET = 2
GET_ATR = 4


def read_message(sock):
    """The next payload, or None once the peer has closed the connection."""
    header = _read_exact(sock, 2)
    if header is None:
        return None
    (length,) = struct.unpack(">H", header)
    return _read_exact(sock, length)


def write_message(sock, payload):
    sock.sendall(struct.pack(">H", len(payload)) + bytes(payload))


def _read_exact(sock, count):
    data = bytearray()
    while len(data) < count:
        # The driver writes the length and the payload separately: acknowledging at once keeps Nagle's
        # algorithm on its side from holding the payload back for our delayed acknowledgement (40 ms).
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return bytes(data)
