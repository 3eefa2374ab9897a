"""Mifare Classic 1K as its datasheet describes it: 16 sectors of 4 blocks, keys A and B, access conditions.

Only the card's side lives here: authentication state, the access rules and the memory. The reader's
pseudo-APDUs that reach it are in contactless_reader.py.
"""
from . import atr

KEY_A = "A"
KEY_B = "B"
TRANSPORT_KEY = bytes.fromhex("FFFFFFFFFFFF")
TRANSPORT_ACCESS = bytes.fromhex("FF078069")  # access bits and the general-purpose byte

# (C1, C2, C3) of a data block -> keys that may read, keys that may write.
_DATA_RULES = {
    (0, 0, 0): ("AB", "AB"),
    (0, 1, 0): ("AB", ""),
    (1, 0, 0): ("AB", "B"),
    (1, 1, 0): ("AB", "B"),
    (0, 0, 1): ("AB", ""),
    (0, 1, 1): ("B", "B"),
    (1, 0, 1): ("B", ""),
    (1, 1, 1): ("", ""),
}

# (C1, C2, C3) of the sector trailer -> keys that may write key A, read and write the access bytes,
# read and write key B. Key A is never readable.
_TRAILER_RULES = {
    (0, 0, 0): {"key_a_write": "A", "access_read": "A", "access_write": "", "key_b_read": "A", "key_b_write": "A"},
    (0, 1, 0): {"key_a_write": "", "access_read": "A", "access_write": "", "key_b_read": "A", "key_b_write": ""},
    (1, 0, 0): {"key_a_write": "B", "access_read": "AB", "access_write": "", "key_b_read": "", "key_b_write": "B"},
    (1, 1, 0): {"key_a_write": "", "access_read": "AB", "access_write": "", "key_b_read": "", "key_b_write": ""},
    (0, 0, 1): {"key_a_write": "A", "access_read": "A", "access_write": "A", "key_b_read": "A", "key_b_write": "A"},
    (0, 1, 1): {"key_a_write": "B", "access_read": "AB", "access_write": "B", "key_b_read": "", "key_b_write": "B"},
    (1, 0, 1): {"key_a_write": "", "access_read": "AB", "access_write": "B", "key_b_read": "", "key_b_write": ""},
    (1, 1, 1): {"key_a_write": "", "access_read": "AB", "access_write": "", "key_b_read": "", "key_b_write": ""},
}

KEY_A_BYTES = slice(0, 6)
ACCESS_BYTES = slice(6, 10)
KEY_B_BYTES = slice(10, 16)
_TRAILER_PARTS = ((KEY_A_BYTES, "key_a_write"), (ACCESS_BYTES, "access_write"), (KEY_B_BYTES, "key_b_write"))


def access_conditions(access):
    """(C1, C2, C3) for blocks 0..3 of a sector from trailer bytes 6..8, or None when the inverted copies
    disagree (the card then refuses every access to the sector for good)."""
    b6, b7, b8 = access[0], access[1], access[2]
    c1, c2, c3 = b7 >> 4, b8 & 0x0F, b8 >> 4
    if (b6 & 0x0F) != (~c1 & 0x0F) or (b6 >> 4) != (~c2 & 0x0F) or (b7 & 0x0F) != (~c3 & 0x0F):
        return None
    return [((c1 >> n) & 1, (c2 >> n) & 1, (c3 >> n) & 1) for n in range(4)]


def access_bytes(conditions, general_purpose=0x69):
    """Trailer bytes 6..9 for (C1, C2, C3) of blocks 0..3."""
    c1 = sum(c[0] << n for n, c in enumerate(conditions))
    c2 = sum(c[1] << n for n, c in enumerate(conditions))
    c3 = sum(c[2] << n for n, c in enumerate(conditions))
    return bytes([((~c2 & 0x0F) << 4) | (~c1 & 0x0F), (c1 << 4) | (~c3 & 0x0F), (c3 << 4) | c2, general_purpose])


class MifareClassic1K:
    blocks_count = 64
    # What the card answers in anticollision (ATQA least significant byte first), to compare with what
    # the service reports.
    sak = 0x08
    atqa = bytes([0x04, 0x00])

    def __init__(self, uid=bytes.fromhex("A1B2C3D4")):
        if len(uid) != 4:
            raise ValueError("a Mifare Classic 1K has a 4-byte UID")
        self.uid = bytes(uid)
        self.atr = atr.storage_card_atr(atr.MIFARE_1K)
        bcc = uid[0] ^ uid[1] ^ uid[2] ^ uid[3]
        manufacturer = self.uid + bytes([bcc, self.sak]) + self.atqa + bytes(8)
        trailer = TRANSPORT_KEY + TRANSPORT_ACCESS + TRANSPORT_KEY
        self.blocks = [bytearray(16) for _ in range(self.blocks_count)]
        self.blocks[0][:] = manufacturer
        for sector in range(self.blocks_count // 4):
            self.blocks[sector * 4 + 3][:] = trailer
        self._session = None  # (sector, key type) after a successful authentication

    def power_off(self):
        self._session = None

    def authenticate(self, block, key_type, key):
        sector = block // 4
        trailer = self.blocks[sector * 4 + 3]
        stored = trailer[KEY_A_BYTES] if key_type == KEY_A else trailer[KEY_B_BYTES]
        self._session = (sector, key_type) if bytes(key) == bytes(stored) else None
        return self._session is not None

    def is_authenticated_for(self, block):
        return self._session is not None and self._session[0] == block // 4

    def read_block(self, block):
        """The block as the card sends it, or None for a refusal (which ends the authentication)."""
        shown = self._readable(block)
        if shown is None:
            self._session = None
        return shown

    def write_block(self, block, data):
        """True once written; False for a refusal (which ends the authentication)."""
        parts = self._writable_parts(block)
        if not parts:
            self._session = None
            return False
        for part in parts:
            self.blocks[block][part] = data[part]
        return True

    def _readable(self, block):
        rules = self._rules(block)
        if rules is None:
            return None
        key = self._session[1]
        stored = self.blocks[block]
        if block % 4 != 3:
            return bytes(stored) if key in rules[0] else None
        shown = bytearray(16)  # key A, and whatever may not be read, reads as zeros
        if key in rules["access_read"]:
            shown[ACCESS_BYTES] = stored[ACCESS_BYTES]
        if key in rules["key_b_read"]:
            shown[KEY_B_BYTES] = stored[KEY_B_BYTES]
        return bytes(shown)

    def _writable_parts(self, block):
        rules = self._rules(block)
        if rules is None or block == 0:  # the manufacturer block is read-only
            return []
        key = self._session[1]
        if block % 4 != 3:
            return [slice(0, 16)] if key in rules[1] else []
        # A trailer write changes only the parts the key may write.
        return [part for part, right in _TRAILER_PARTS if key in rules[right]]

    def _rules(self, block):
        """The rules for the authenticated key on `block`, or None when no access is possible at all."""
        if not self.is_authenticated_for(block):
            return None
        sector = block // 4
        conditions = access_conditions(self.blocks[sector * 4 + 3][ACCESS_BYTES])
        if conditions is None:
            return None
        trailer_rules = _TRAILER_RULES[conditions[3]]
        # Where key B is readable it is plain data: authenticating with it allows no access.
        if self._session[1] == KEY_B and trailer_rules["key_b_read"]:
            return None
        return trailer_rules if block % 4 == 3 else _DATA_RULES[conditions[block % 4]]
