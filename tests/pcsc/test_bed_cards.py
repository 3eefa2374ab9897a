"""The virtual cards and the reader firmware without a daemon: ATRs, APDU cases, and the card rules."""
import pytest

from pcsc_bed import IsoCpuCard, MifareClassic1K, Ntag213, apdu, atr
from pcsc_bed.contactless_reader import ContactlessReader
from pcsc_bed.mifare_classic import access_bytes, access_conditions

KEY_FF = "FFFFFFFFFFFF"
KEY_B = "B0B1B2B3B4B5"


def talk(card):
    reader = ContactlessReader()
    return lambda hex_apdu: reader.transmit(card, bytes.fromhex(hex_apdu)).hex().upper()


@pytest.mark.parametrize("card_name, expected", [
    (atr.MIFARE_1K, "3B8F8001804F0CA000000306030001000000006A"),
    (atr.MIFARE_4K, "3B8F8001804F0CA0000003060300020000000069"),
    (atr.ULTRALIGHT, "3B8F8001804F0CA0000003060300030000000068"),
])
def test_storage_card_atr_carries_the_card_name_and_check_byte(card_name, expected):
    assert atr.storage_card_atr(card_name).hex().upper() == expected


def test_iso14443_4_atr_is_built_from_the_historical_bytes():
    built = atr.iso14443_4_atr(bytes.fromhex("8073C82110"))
    assert built[:4].hex().upper() == "3B858001" and built[4:-1].hex().upper() == "8073C82110"
    assert atr.check_byte(built[1:]) == 0


@pytest.mark.parametrize("raw, expected", [
    ("00A40000", apdu.Command(0x00, 0xA4, 0, 0)),
    ("00B0000000", apdu.Command(0x00, 0xB0, 0, 0, le=256)),
    ("00A4040002AABB", apdu.Command(0x00, 0xA4, 4, 0, b"\xAA\xBB")),
    ("00A4040002AABB10", apdu.Command(0x00, 0xA4, 4, 0, b"\xAA\xBB", 16)),
    ("00A40400", apdu.Command(0x00, 0xA4, 4, 0)),
    ("00A4", None),
    ("00A4040003AABB", None),
    ("00A4040000", apdu.Command(0x00, 0xA4, 4, 0, le=256)),
])
def test_short_apdu_cases(raw, expected):
    assert apdu.parse(bytes.fromhex(raw)) == expected


def test_access_bytes_round_trip_and_a_broken_copy_is_detected():
    conditions = [(1, 0, 0), (1, 1, 0), (0, 0, 1), (0, 1, 1)]
    assert access_conditions(access_bytes(conditions)) == conditions
    assert access_bytes([(0, 0, 0)] * 3 + [(0, 0, 1)]).hex().upper() == "FF078069"
    assert access_conditions(bytes.fromhex("FF0781")) is None


def mifare_with_sector_1(conditions):
    """A card whose sector 1 has key A FF.., key B B0..B5 and the given access conditions."""
    card = MifareClassic1K()
    card.blocks[7][:] = bytes.fromhex(KEY_FF) + access_bytes(conditions) + bytes.fromhex(KEY_B)
    card.blocks[4][:] = bytes(range(16))
    return card


TRANSPORT = [(0, 0, 0)] * 3 + [(0, 0, 1)]
READ_A_WRITE_B = [(1, 0, 0)] * 3 + [(0, 1, 1)]  # data: read A|B, write B; trailer: keys and access by B
FROZEN = [(1, 1, 1)] * 3 + [(1, 1, 0)]


@pytest.mark.parametrize("conditions, key_type, key, block_op, expected", [
    (TRANSPORT, "60", KEY_FF, "FFB0000410", "000102030405060708090A0B0C0D0E0F9000"),
    (TRANSPORT, "60", KEY_FF, "FFD6000410" + "11" * 16, "9000"),
    (TRANSPORT, "60", KEY_FF, "FFB0000710", "000000000000FF078069B0B1B2B3B4B59000"),  # key A hidden
    (TRANSPORT, "61", KEY_B, "FFB0000410", "6300"),  # key B is readable, so it opens nothing
    (READ_A_WRITE_B, "60", KEY_FF, "FFB0000410", "000102030405060708090A0B0C0D0E0F9000"),
    (READ_A_WRITE_B, "60", KEY_FF, "FFD6000410" + "11" * 16, "6300"),
    (READ_A_WRITE_B, "61", KEY_B, "FFD6000410" + "11" * 16, "9000"),
    (READ_A_WRITE_B, "61", KEY_B, "FFB0000710", "00000000000078778869" + "00" * 6 + "9000"),  # key B hidden
    (FROZEN, "60", KEY_FF, "FFB0000410", "6300"),
    (FROZEN, "60", KEY_FF, "FFD6000710" + "00" * 16, "6300"),
])
def test_mifare_access_conditions(conditions, key_type, key, block_op, expected):
    send = talk(mifare_with_sector_1(conditions))
    assert send("FF82000006" + key) == "9000"
    assert send(f"FF86000005010004{key_type}00") == "9000"
    assert send(block_op) == expected


def test_mifare_trailer_write_changes_only_what_the_key_may_write():
    card = mifare_with_sector_1(READ_A_WRITE_B)
    send = talk(card)
    send("FF82000106" + KEY_B)
    assert send("FF86000005010007 6101") == "9000"
    new_trailer = "A0A1A2A3A4A5" + access_bytes(TRANSPORT).hex() + "C0C1C2C3C4C5"
    assert send("FFD6000710" + new_trailer) == "9000"
    assert card.blocks[7].hex().upper() == new_trailer.upper()

    card = mifare_with_sector_1([(1, 0, 0)] * 3 + [(1, 0, 0)])  # access bits can no longer change
    send = talk(card)
    send("FF82000106" + KEY_B)
    assert send("FF86000005010007 6101") == "9000"
    assert send("FFD6000710" + new_trailer) == "9000"
    assert card.blocks[7][6:10] == access_bytes([(1, 0, 0)] * 4)
    assert card.blocks[7][:6].hex().upper() == "A0A1A2A3A4A5" and card.blocks[7][10:].hex().upper() == "C0C1C2C3C4C5"


def test_mifare_broken_access_bits_block_the_sector_for_good():
    send = talk(MifareClassic1K())
    send("FF82000006" + KEY_FF)
    send("FF86000005010004 6000")
    assert send("FFD6000710" + KEY_FF + "FF0781FF" + KEY_FF) == "9000"  # inverted copies disagree
    assert send("FF86000005010004 6000") == "9000"
    assert send("FFB0000410") == "6300"
    assert send("FF86000005010004 6000") == "9000"
    assert send("FFD6000710" + KEY_FF + "FF078069" + KEY_FF) == "6300"


def test_mifare_authentication_rules():
    send = talk(MifareClassic1K())
    assert send("FFB0000410") == "6982"  # no authentication yet
    assert send("FF82000006" + KEY_FF) == "9000"
    assert send("FF82000106" + "A0A1A2A3A4A5") == "9000"
    assert send("FF86000005010004 6000") == "9000"
    assert send("FFB0000810") == "6982"  # another sector
    assert send("FF86000005010004 6001") == "6300"  # wrong key, and the session is gone
    assert send("FFB0000410") == "6982"
    assert send("FF86000005010000 6000") == "9000"
    assert send("FFD6000010" + "00" * 16) == "6300"  # the manufacturer block is read-only


@pytest.mark.parametrize("command, expected", [
    ("FF82000206" + KEY_FF, "6988"),  # two key slots
    ("FF82000005FFFFFFFFFF", "6989"),
    ("FF82200006" + KEY_FF, "6987"),  # no non-volatile key memory
    ("FF82800006" + KEY_FF, "6983"),
    ("FF860000050100046002", "6988"),
    ("FF860000050100046001", "6984"),  # slot 1 was never loaded
    ("FF860000050100046200", "6986"),
    ("FF860000050100406000", "6581"),
    ("FFB0004010", "6A82"),
    ("FFB0000408", "6C10"),
    ("FFB00004", "6700"),
    ("FFD60004080102030405060708", "6700"),
    ("FFCA000004", "A1B2C3D49000"),
    ("FFCA000002", "6C04"),
    ("FFCA000008", "A1B2C3D46282"),
    ("FFCA010000", "6A81"),
    ("FFCA020000", "6B00"),
    ("FF00000000", "6D00"),
    ("00A4040002F001", "6A81"),
])
def test_mifare_pseudo_apdu_errors(command, expected):
    send = talk(MifareClassic1K())
    send("FF82000006" + KEY_FF)
    assert send(command) == expected


def test_ntag_reads_four_pages_with_roll_over_and_hides_the_password():
    send = talk(Ntag213())
    assert send("FFCA000000") == "04A1B2C3D4E5F69000"
    assert send("FFB0000010") == "04A1B29F" "C3D4E5F6" "04480000" "E1101200" "9000"
    assert send("FFB0000004") == "04A1B29F9000"
    assert send("FFB0002A10") == "00050000" "00000000" "00000000" "04A1B29F" "9000"  # PWD and PACK read as 0
    assert send("FFB0002D10") == "6A82"
    assert send("FFB0000011") == "6C10"
    assert send("FF860000050100046000") == "6300"  # no Mifare authentication on a page tag


def test_ntag_writes_one_page_and_honours_lock_bits():
    tag = Ntag213()
    send = talk(tag)
    assert send("FFD6000404DEADBEEF") == "9000"
    assert send("FFB0000404") == "DEADBEEF9000"
    assert send("FFD6000104 00000000") == "6300"  # UID
    assert send("FFD6000410" + "00" * 16) == "6700"  # one page at a time
    assert send("FFD6000304 00000001") == "9000"
    assert tag.pages[3].hex().upper() == "E1101201"  # one-time programmable: bits only add up
    assert send("FFD6000204 FFFF1000") == "9000"  # lock bit of page 4
    assert tag.pages[2].hex().upper() == "04481000"  # the serial-number bytes stay
    assert send("FFD6000404 00000000") == "6300"
    assert send("FFD6000504 00000000") == "9000"
    assert send("FFD6000204 00000200") == "9000"  # block-lock bit: the lock bits of pages 4..9 are frozen
    assert send("FFD6000204 00002000") == "9000"
    assert send("FFD6000504 01020304") == "9000"
    assert send("FFD6002804 01000000") == "9000"  # dynamic lock bit of pages 16 and 17
    assert [send(f"FFD600{page:02X}04 01020304") for page in (0x10, 0x11, 0x12)] == ["6300", "6300", "9000"]


def test_ntag_pages_from_auth0_on_stay_protected_without_the_password():
    send = talk(Ntag213())
    assert send("FFD6002904 04000010") == "9000"  # AUTH0 = page 16
    assert send("FFD6000F04 01020304") == "9000"
    assert send("FFD6001004 01020304") == "6300"
    assert send("FFB0001010").endswith("9000")  # PROT is clear: reading stays free
    assert send("FFD6002A04 80050000") == "6300"  # the configuration pages are protected themselves now

    send = talk(Ntag213())
    assert send("FFD6002A04 C0050000") == "9000"  # PROT and CFGLCK
    assert send("FFD6002904 04000010") == "6300"


def test_cpu_card_select_read_and_purse():
    send = talk(IsoCpuCard())
    assert send("FFCA000000") == "5A6B7C8D9000"
    assert send("FFCA010000") == "8073C821109000"
    fci = "6F0D" "83021001" "8407F0010203040506" "9000"
    assert send("00A4040007F0010203040506") == fci
    assert send("00A4040003F00102") == fci  # a right-truncated name
    assert send("00A4040003F00103") == "6A82"
    assert send("805C000204") == "000030399000"  # 12345
    assert send("00A4000C020015") == "9000"
    assert send("00B0000000") == b"HOLDER 0001".hex().upper() + "00" * 19 + "9000"
    assert send("00B0001A10") == "000000006282"
    assert send("00B0001E01") == "6B00"
    assert send("00B0960000") == "6982"  # EF 0016 needs the PIN
    assert send("00A40000020005") == "620B" "80020010" "820101" "83020005" "9000"  # an EF of the MF
    assert send("00A40000023F00") == "6F0483023F009000"
    assert send("805C000204") == "6985"  # no purse in the MF
    assert send("00CA000000") == "6D00"
    assert send("80A40000023F00") == "6E00"
    assert send("FFB0000010") == "6A81"


def test_cpu_card_pin_counts_down_blocks_and_is_forgotten_at_power_off():
    card = IsoCpuCard()
    send = talk(card)
    select = "00A4040007F0010203040506"
    send(select)
    assert send("00200000") == "63C3"
    assert send("0020000003 000000") == "63C2"
    assert send("0020000003 123456") == "9000"
    assert send("00200000") == "9000"
    assert send("00B0960000") == b"PRIVATE".hex().upper() + "00" * 9 + "9000"
    card.power_off()
    send(select)
    assert send("00B0960000") == "6982"
    assert [send("0020000003 000000") for _ in range(3)] == ["63C2", "63C1", "63C0"]
    assert send("0020000003 123456") == "6983"
    assert send("0020000103 123456") == "6A88"
