"""The reader firmware behind one slot: the PC/SC storage-card pseudo-APDUs (class FF) and the pass-through
of every other APDU to an ISO 14443-4 card.

A card is a MifareClassic1K, an Ntag213, or an ISO 14443-4 card: any object with `uid`, `historical`
(the historical bytes of its ATS), `atr`, `power_off()` and `transmit(command)` like IsoCpuCard.

Key slots belong to the reader, not to the card: they survive a card change and are lost when the reader is
unplugged. Answers follow what common contactless readers send: 63 00 when the card refused an operation,
69 82 when the reader knows the card's security state does not allow it.
"""
from . import apdu
from .apdu import response
from .mifare_classic import KEY_A, KEY_B, MifareClassic1K
from .ntag import Ntag213

KEY_SLOTS = 2
_KEY_TYPES = {0x60: KEY_A, 0x61: KEY_B}


class ContactlessReader:
    def __init__(self):
        self.keys = [None] * KEY_SLOTS

    def unplug(self):
        self.keys = [None] * KEY_SLOTS

    def transmit(self, card, raw):
        """The response APDU for the bytes of a command APDU sent to `card`."""
        command = apdu.parse(raw)
        if command is None:
            return response(apdu.WRONG_LENGTH)
        if command.cla != 0xFF:
            if hasattr(card, "transmit"):
                return card.transmit(command)
            return response(apdu.FUNCTION_NOT_SUPPORTED)
        handler = _PSEUDO_APDUS.get(command.ins)
        if handler is None:
            return response(apdu.INS_NOT_SUPPORTED)
        return handler(self, card, command)

    def _get_data(self, card, command):
        if command.p2 != 0x00 or command.p1 not in (0x00, 0x01):
            return response(apdu.WRONG_PARAMETERS)
        if command.le is None:
            return response(apdu.WRONG_LENGTH)
        if command.p1 == 0x01 and not hasattr(card, "historical"):
            return response(apdu.FUNCTION_NOT_SUPPORTED)
        data = card.uid if command.p1 == 0x00 else card.historical
        if command.le == 256 or command.le == len(data):
            return response(apdu.OK, data)
        if command.le < len(data):
            return response(apdu.wrong_le(len(data)))
        return response(apdu.END_OF_DATA, data)

    def _load_keys(self, card, command):
        # Key structure: b8 reader key, b7 secured transmission, b6 non-volatile memory; this reader has
        # only plain volatile card keys.
        for bit, status in ((0x80, apdu.READER_KEY_UNSUPPORTED), (0x40, apdu.SECURED_TRANSMISSION_UNSUPPORTED),
                            (0x20, apdu.VOLATILE_KEYS_ONLY)):
            if command.p1 & bit:
                return response(status)
        if command.p1 != 0x00:
            return response(apdu.WRONG_PARAMETERS)
        if command.p2 >= KEY_SLOTS:
            return response(apdu.KEY_NUMBER_INVALID)
        if len(command.data) != 6:
            return response(apdu.KEY_LENGTH_WRONG)
        self.keys[command.p2] = command.data
        return response(apdu.OK)

    def _general_authenticate(self, card, command):
        if command.address != 0:
            return response(apdu.WRONG_PARAMETERS)
        if len(command.data) != 5:
            return response(apdu.WRONG_LENGTH)
        version, block_msb, block, key_type, key_number = command.data
        if version != 0x01:
            return response(apdu.WRONG_DATA)
        if not isinstance(card, MifareClassic1K):
            return response(apdu.NO_INFORMATION)
        if block_msb or block >= card.blocks_count:
            return response(apdu.MEMORY_FAILURE)
        if key_type not in _KEY_TYPES:
            return response(apdu.KEY_TYPE_UNKNOWN)
        if key_number >= KEY_SLOTS:
            return response(apdu.KEY_NUMBER_INVALID)
        key = self.keys[key_number]
        if key is None:
            return response(apdu.REFERENCE_KEY_UNUSABLE)
        ok = card.authenticate(block, _KEY_TYPES[key_type], key)
        return response(apdu.OK if ok else apdu.NO_INFORMATION)

    def _read_binary(self, card, command):
        if command.le is None:
            return response(apdu.WRONG_LENGTH)
        if isinstance(card, MifareClassic1K):
            return self._read_block(card, command)
        if isinstance(card, Ntag213):
            return self._read_pages(card, command)
        return response(apdu.FUNCTION_NOT_SUPPORTED)

    def _update_binary(self, card, command):
        if isinstance(card, MifareClassic1K):
            return self._write_block(card, command)
        if isinstance(card, Ntag213):
            return self._write_page(card, command)
        return response(apdu.FUNCTION_NOT_SUPPORTED)

    @staticmethod
    def _read_block(card, command):
        if command.address >= card.blocks_count:
            return response(apdu.NOT_FOUND)
        if command.le not in (16, 256):
            return response(apdu.wrong_le(16))
        if not card.is_authenticated_for(command.address):
            return response(apdu.SECURITY_NOT_SATISFIED)
        data = card.read_block(command.address)
        return response(apdu.NO_INFORMATION) if data is None else response(apdu.OK, data)

    @staticmethod
    def _write_block(card, command):
        if command.address >= card.blocks_count:
            return response(apdu.NOT_FOUND)
        if len(command.data) != 16:
            return response(apdu.WRONG_LENGTH)
        if not card.is_authenticated_for(command.address):
            return response(apdu.SECURITY_NOT_SATISFIED)
        ok = card.write_block(command.address, command.data)
        return response(apdu.OK if ok else apdu.NO_INFORMATION)

    @staticmethod
    def _read_pages(card, command):
        # The card always sends 4 pages; the reader passes on the first Le bytes of them.
        if command.address >= len(card.pages):
            return response(apdu.NOT_FOUND)
        if command.le not in range(1, 17) and command.le != 256:
            return response(apdu.wrong_le(16))
        data = card.read_pages(command.address)
        return response(apdu.NO_INFORMATION) if data is None else response(apdu.OK, data[:command.le])

    @staticmethod
    def _write_page(card, command):
        if command.address >= len(card.pages):
            return response(apdu.NOT_FOUND)
        if len(command.data) != 4:
            return response(apdu.WRONG_LENGTH)
        return response(apdu.OK if card.write_page(command.address, command.data) else apdu.NO_INFORMATION)


_PSEUDO_APDUS = {
    0xCA: ContactlessReader._get_data,
    0x82: ContactlessReader._load_keys,
    0x86: ContactlessReader._general_authenticate,
    0xB0: ContactlessReader._read_binary,
    0xD6: ContactlessReader._update_binary,
}
