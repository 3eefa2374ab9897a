"""NTAG213 as its datasheet describes it: 45 pages of 4 bytes, READ of 4 pages with roll-over, WRITE of one.

Lock bits, the one-time-programmable capability container and the configuration pages are honoured.
A password can only be presented with PWD_AUTH, which the storage-card pseudo-APDUs cannot carry, so pages
from AUTH0 on stay write-protected (and read-protected with PROT) once AUTH0 is lowered.
"""
from . import atr

PAGES = 45
USER_FIRST, USER_LAST = 0x04, 0x27
DYNAMIC_LOCK, CFG0, CFG1, PWD, PACK = 0x28, 0x29, 0x2A, 0x2B, 0x2C
_CFG_LOCKED = 0x40  # ACCESS.CFGLCK: the configuration pages are locked for good
_PROT = 0x80  # ACCESS.PROT: the protected pages need the password for reading too

# Static lock bits (page 2, bytes 2 and 3): the page each bit locks, and the bits each block-lock bit freezes.
_STATIC_LOCKS = {3: (0, 0x08), 4: (0, 0x10), 5: (0, 0x20), 6: (0, 0x40), 7: (0, 0x80)}
_STATIC_LOCKS.update({page: (1, 1 << (page - 8)) for page in range(8, 16)})
_BLOCK_LOCKS = ((0x01, 0, 0x08), (0x02, 0, 0xF0), (0x02, 1, 0x03), (0x04, 1, 0xFC))  # (bit in byte 2, byte, frozen)


class Ntag213:
    # What the card answers in anticollision (ATQA least significant byte first), to compare with what
    # the service reports.
    sak = 0x00
    atqa = bytes([0x44, 0x00])

    def __init__(self, uid=bytes.fromhex("04A1B2C3D4E5F6")):
        if len(uid) != 7 or uid[0] != 0x04:
            raise ValueError("an NTAG213 has a 7-byte UID starting with the manufacturer code 04")
        self.uid = bytes(uid)
        self.atr = atr.storage_card_atr(atr.ULTRALIGHT)
        bcc0 = 0x88 ^ uid[0] ^ uid[1] ^ uid[2]
        bcc1 = uid[3] ^ uid[4] ^ uid[5] ^ uid[6]
        self.pages = [bytearray(4) for _ in range(PAGES)]
        self.pages[0][:] = self.uid[:3] + bytes([bcc0])
        self.pages[1][:] = self.uid[3:]
        self.pages[2][:] = bytes([bcc1, 0x48, 0x00, 0x00])
        self.pages[3][:] = bytes.fromhex("E1101200")  # NDEF capability container, 144 bytes of data
        self.pages[4][:] = bytes.fromhex("0300FE00")  # an empty NDEF message
        self.pages[DYNAMIC_LOCK][:] = bytes.fromhex("000000BD")
        self.pages[CFG0][:] = bytes.fromhex("040000FF")
        self.pages[CFG1][:] = bytes.fromhex("00050000")
        self.pages[PWD][:] = bytes.fromhex("FFFFFFFF")

    def power_off(self):
        pass

    def read_pages(self, page):
        """16 bytes from `page` on (rolling over to page 0 past the end), or None for a refusal."""
        if page >= PAGES or (self._protected(page) and self.pages[CFG1][0] & _PROT):
            return None
        shown = b""
        for n in range(4):
            current = (page + n) % PAGES
            shown += bytes(4) if current in (PWD, PACK) else bytes(self.pages[current])
        return shown

    def write_page(self, page, data):
        """True once written; False for a refusal."""
        if page < 2 or page >= PAGES or self._protected(page) or self._locked(page):
            return False
        stored = self.pages[page]
        if page == 2:
            stored[2] |= data[2] & ~self._frozen_lock_bits(0)
            stored[3] |= data[3] & ~self._frozen_lock_bits(1)
        elif page in (3, DYNAMIC_LOCK):  # one-time programmable: bits can only be set
            for n in range(4):
                stored[n] |= data[n]
        else:
            stored[:] = data
        return True

    def _protected(self, page):
        return page >= self.pages[CFG0][3]

    def _locked(self, page):
        if page in _STATIC_LOCKS:
            byte, bit = _STATIC_LOCKS[page]
            return bool(self.pages[2][2 + byte] & bit)
        if 16 <= page <= USER_LAST:  # dynamic lock bits, two pages each
            bit = (page - 16) // 2
            return bool(self.pages[DYNAMIC_LOCK][bit // 8] & (1 << (bit % 8)))
        if page in (CFG0, CFG1):
            return bool(self.pages[CFG1][0] & _CFG_LOCKED)
        return False

    def _frozen_lock_bits(self, byte):
        block_locks = self.pages[2][2]
        return sum(frozen for bit, in_byte, frozen in _BLOCK_LOCKS if in_byte == byte and block_locks & bit)
