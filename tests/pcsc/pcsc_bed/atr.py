"""Answers to reset as contactless readers build them for PC/SC (storage cards and ISO 14443-4 cards)."""
from functools import reduce

# Card names of the PC/SC storage-card ATR.
MIFARE_1K = 0x0001
MIFARE_4K = 0x0002
ULTRALIGHT = 0x0003  # the page tags (NTAG21x) report this name too

_PCSC_RID = bytes.fromhex("A000000306")
_ISO14443A_PART3 = 0x03


def check_byte(t0_onwards):
    """TCK: the XOR of every byte from T0 on, so that T0..TCK XOR to zero."""
    return reduce(lambda acc, b: acc ^ b, t0_onwards, 0)


def _with_historical_bytes(historical):
    # T0 announces TD1 and the number of historical bytes; TD1 = T=0 with TD2; TD2 = T=1, nothing more.
    if len(historical) > 15:
        raise ValueError("at most 15 historical bytes")
    body = bytes([0x80 | len(historical), 0x80, 0x01]) + bytes(historical)
    return bytes([0x3B]) + body + bytes([check_byte(body)])


def storage_card_atr(card_name, standard=_ISO14443A_PART3):
    """3B 8F 80 01 80 4F 0C A0 00 00 03 06 SS NN NN 00 00 00 00 TCK."""
    application = _PCSC_RID + bytes([standard]) + card_name.to_bytes(2, "big") + bytes(4)
    return _with_historical_bytes(bytes([0x80, 0x4F, len(application)]) + application)


def iso14443_4_atr(historical):
    """3B 8n 80 01 followed by the n historical bytes of the card's ATS and TCK."""
    return _with_historical_bytes(historical)
