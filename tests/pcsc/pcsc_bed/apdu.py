"""Short command APDUs (ISO 7816-4 cases 1 to 4) and the status words the virtual cards answer."""
from dataclasses import dataclass

OK = 0x9000
END_OF_DATA = 0x6282  # end reached before Le bytes
NO_INFORMATION = 0x6300  # what readers answer when the card refused the operation
MEMORY_FAILURE = 0x6581
WRONG_LENGTH = 0x6700
SECURITY_NOT_SATISFIED = 0x6982
AUTH_METHOD_BLOCKED = 0x6983
REFERENCE_KEY_UNUSABLE = 0x6984
CONDITIONS_NOT_SATISFIED = 0x6985
NO_CURRENT_EF = 0x6986
KEY_TYPE_UNKNOWN = 0x6986
VOLATILE_KEYS_ONLY = 0x6987  # non-volatile key memory is not available
KEY_NUMBER_INVALID = 0x6988
KEY_LENGTH_WRONG = 0x6989
READER_KEY_UNSUPPORTED = 0x6983
SECURED_TRANSMISSION_UNSUPPORTED = 0x6985
WRONG_DATA = 0x6A80
FUNCTION_NOT_SUPPORTED = 0x6A81
NOT_FOUND = 0x6A82
WRONG_P1P2 = 0x6A86
REFERENCE_NOT_FOUND = 0x6A88
WRONG_PARAMETERS = 0x6B00
INS_NOT_SUPPORTED = 0x6D00
CLA_NOT_SUPPORTED = 0x6E00


def wrong_le(exact):
    return 0x6C00 | exact


def tries_left(count):
    return 0x63C0 | count


@dataclass(frozen=True)
class Command:
    cla: int
    ins: int
    p1: int
    p2: int
    data: bytes = b""
    le: int | None = None  # None: no Le field; 1..256 otherwise (a 00 byte means 256)

    @property
    def address(self):
        return (self.p1 << 8) | self.p2


def parse(apdu):
    """A Command, or None when the bytes are no well-formed short APDU."""
    if len(apdu) < 4:
        return None
    cla, ins, p1, p2 = apdu[:4]
    body = apdu[4:]
    if not body:
        return Command(cla, ins, p1, p2)
    if len(body) == 1:
        return Command(cla, ins, p1, p2, le=body[0] or 256)
    lc = body[0]
    if lc == 0 or len(body) not in (1 + lc, 2 + lc):
        return None
    le = (body[1 + lc] or 256) if len(body) == 2 + lc else None
    return Command(cla, ins, p1, p2, bytes(body[1:1 + lc]), le)


def response(status, data=b""):
    return bytes(data) + status.to_bytes(2, "big")
