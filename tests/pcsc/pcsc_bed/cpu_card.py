"""An ISO 14443-4 CPU card with a small ISO 7816-4 file system, a PIN and an electronic purse.

MF 3F00
  EF 0005  card information (free to read)
  DF 1001  the application, selectable by its name
    EF 0015 (SFI 15)  holder data (free to read)
    EF 0016 (SFI 16)  private data (needs the PIN)
    the purse: GET BALANCE 80 5C 00 02 04
"""
from dataclasses import dataclass, field

from . import apdu, atr
from .apdu import response

APPLICATION_NAME = bytes.fromhex("F0010203040506")  # a proprietary (unregistered) application identifier
DEFAULT_PIN = bytes.fromhex("123456")
PIN_TRIES = 3


@dataclass
class ElementaryFile:
    fid: int
    data: bytearray
    sfi: int | None = None
    needs_pin: bool = False

    def control_parameters(self):
        return _tlv(0x62, _tlv(0x80, len(self.data).to_bytes(2, "big")) + _tlv(0x82, b"\x01") +
                    _tlv(0x83, self.fid.to_bytes(2, "big")))


@dataclass
class DedicatedFile:
    fid: int
    name: bytes | None = None
    children: dict = field(default_factory=dict)
    purse: int | None = None  # balance in the smallest unit, when the DF holds a purse
    parent: "DedicatedFile | None" = None

    def add(self, child):
        self.children[child.fid] = child
        if isinstance(child, DedicatedFile):
            child.parent = self
        return child

    def control_information(self):
        name = _tlv(0x84, self.name) if self.name else b""
        return _tlv(0x6F, _tlv(0x83, self.fid.to_bytes(2, "big")) + name)

    def walk(self):
        yield self
        for child in self.children.values():
            if isinstance(child, DedicatedFile):
                yield from child.walk()


def _tlv(tag, value):
    return bytes([tag, len(value)]) + bytes(value)


class IsoCpuCard:
    # What the card answers in anticollision (ATQA least significant byte first), to compare with what
    # the service reports.
    sak = 0x20
    atqa = bytes([0x04, 0x00])

    def __init__(self, uid=bytes.fromhex("5A6B7C8D"), historical=bytes.fromhex("8073C82110"), pin=DEFAULT_PIN,
                 balance=12345):
        self.uid = bytes(uid)
        self.historical = bytes(historical)
        self.atr = atr.iso14443_4_atr(self.historical)
        self.pin = bytes(pin)
        self.tries_left = PIN_TRIES
        self.mf = DedicatedFile(0x3F00)
        self.mf.add(ElementaryFile(0x0005, bytearray(b"VIRTUAL CPU CARD")))
        self.application = self.mf.add(DedicatedFile(0x1001, APPLICATION_NAME, purse=balance))
        self.application.add(ElementaryFile(0x0015, bytearray(b"HOLDER 0001" + bytes(19)), sfi=0x15))
        self.application.add(ElementaryFile(0x0016, bytearray(b"PRIVATE" + bytes(9)), sfi=0x16, needs_pin=True))
        self.power_off()

    def power_off(self):
        self.current_df = self.mf
        self.current_ef = None
        self.pin_verified = False

    def transmit(self, command):
        """The response APDU to a parsed command."""
        handler = _COMMANDS.get((command.cla, command.ins))
        if handler is None:
            known = any(ins == command.ins for _, ins in _COMMANDS)
            return response(apdu.CLA_NOT_SUPPORTED if known else apdu.INS_NOT_SUPPORTED)
        return handler(self, command)

    def _select(self, command):
        if command.p1 not in (0x00, 0x04) or command.p2 not in (0x00, 0x04, 0x0C):
            return response(apdu.WRONG_P1P2)
        found = self._by_name(command.data) if command.p1 == 0x04 else self._by_fid(command.data)
        if found is None:
            return response(apdu.NOT_FOUND)
        if isinstance(found, DedicatedFile):
            self.current_df, self.current_ef = found, None
            answer = found.control_information()
        else:
            self.current_ef = found
            answer = found.control_parameters()
        return response(apdu.OK, b"" if command.p2 == 0x0C else answer)

    def _by_name(self, name):
        # A right-truncated name selects the first application whose name starts with it.
        return next((df for df in self.mf.walk() if df.name and name and df.name.startswith(name)), None)

    def _by_fid(self, data):
        if len(data) not in (0, 2):
            return None
        fid = int.from_bytes(data, "big") if data else 0x3F00
        if fid == 0x3F00:
            return self.mf
        if fid == self.current_df.fid:
            return self.current_df
        siblings = self.current_df.parent.children if self.current_df.parent else {}
        return self.current_df.children.get(fid) or siblings.get(fid)

    def _read_binary(self, command):
        if command.le is None:
            return response(apdu.WRONG_LENGTH)
        if command.p1 & 0x80:
            sfi, offset = command.p1 & 0x1F, command.p2
            ef = next((f for f in self.current_df.children.values()
                       if isinstance(f, ElementaryFile) and f.sfi == sfi), None)
            if ef is None:
                return response(apdu.NOT_FOUND)
            self.current_ef = ef
        else:
            ef, offset = self.current_ef, command.address & 0x7FFF
            if ef is None:
                return response(apdu.NO_CURRENT_EF)
        if ef.needs_pin and not self.pin_verified:
            return response(apdu.SECURITY_NOT_SATISFIED)
        if offset >= len(ef.data):
            return response(apdu.WRONG_PARAMETERS)
        data = ef.data[offset:offset + command.le]
        short = len(data) < command.le and command.le != 256
        return response(apdu.END_OF_DATA if short else apdu.OK, data)

    def _verify(self, command):
        if command.p1 != 0x00:
            return response(apdu.WRONG_P1P2)
        if command.p2 != 0x00:
            return response(apdu.REFERENCE_NOT_FOUND)
        if self.tries_left == 0:
            return response(apdu.AUTH_METHOD_BLOCKED)
        if not command.data:  # no PIN given: the card tells how many tries are left
            return response(apdu.OK if self.pin_verified else apdu.tries_left(self.tries_left))
        if command.data == self.pin:
            self.pin_verified, self.tries_left = True, PIN_TRIES
            return response(apdu.OK)
        self.pin_verified = False
        self.tries_left -= 1
        return response(apdu.tries_left(self.tries_left))

    def _get_balance(self, command):
        if command.p1 != 0x00 or command.p2 != 0x02:
            return response(apdu.WRONG_P1P2)
        if command.le != 4:
            return response(apdu.WRONG_LENGTH)
        if self.current_df.purse is None:
            return response(apdu.CONDITIONS_NOT_SATISFIED)
        return response(apdu.OK, self.current_df.purse.to_bytes(4, "big"))


_COMMANDS = {
    (0x00, 0xA4): IsoCpuCard._select,
    (0x00, 0xB0): IsoCpuCard._read_binary,
    (0x00, 0x20): IsoCpuCard._verify,
    (0x80, 0x5C): IsoCpuCard._get_balance,
}
