"""A PC/SC test bed without hardware: a private pcscd, the virtual reader driver of vsmartcard-vpcd, and
virtual cards that answer on the driver's socket. See docs/pcsc.md."""
from .bed import PcscBed
from .cpu_card import IsoCpuCard
from .daemon import Unavailable
from .mifare_classic import MifareClassic1K
from .ntag import Ntag213

__all__ = ["PcscBed", "IsoCpuCard", "MifareClassic1K", "Ntag213", "Unavailable"]
