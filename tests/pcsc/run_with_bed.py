#!/usr/bin/env python3
"""Runs a command against the PC/SC test bed, for tests outside pytest (a C++ test binary, say).

    tests/pcsc/run_with_bed.py [--card SLOT:KIND]... [--timeout SECONDS] -- COMMAND [ARG]...

KIND is mifare1k, ntag213 or cpu; SLOT is 0 or 1. The cards are on the reader (and seen by the daemon)
before COMMAND starts. COMMAND gets PCSCLITE_CSOCK_NAME and PCSC_BED_READER_0 / PCSC_BED_READER_1 (the
slots' reader names) in its environment. Exits with COMMAND's exit code, 77 (a skip for ctest's
SKIP_RETURN_CODE) when the bed cannot run here (1 under VORODOR_PCSC_REQUIRED), 124 when COMMAND
outlives the time-out.
"""
import argparse
import os
import subprocess
import sys
import tempfile

from pcsc_bed import IsoCpuCard, MifareClassic1K, Ntag213, PcscBed, Unavailable

CARDS = {"mifare1k": MifareClassic1K, "ntag213": Ntag213, "cpu": IsoCpuCard}
SKIPPED = 77
TIMED_OUT = 124


def card_argument(text):
    slot, _, kind = text.partition(":")
    if slot not in ("0", "1") or kind not in CARDS:
        raise argparse.ArgumentTypeError(f"expected SLOT:KIND with SLOT 0 or 1 and KIND one of {', '.join(CARDS)}")
    return int(slot), CARDS[kind]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--card", type=card_argument, action="append", default=[])
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="vorodor-pcsc-run-") as state_dir:
        bed = PcscBed(state_dir)
        try:
            bed.start()
            for slot, card in args.card:
                bed.slots[slot].insert(card())
                bed.wait_for_card(slot)
            env = dict(os.environ, **bed.client_env,
                       **{f"PCSC_BED_READER_{n}": name for n, name in enumerate(bed.reader_names)})
            return subprocess.run(args.command, env=env, timeout=args.timeout).returncode
        except Unavailable as reason:
            print(f"PC/SC test bed unavailable: {reason}", file=sys.stderr)
            # CI sets VORODOR_PCSC_REQUIRED so that a bed that cannot run fails instead of skipping unnoticed.
            return 1 if os.environ.get("VORODOR_PCSC_REQUIRED") else SKIPPED
        except subprocess.TimeoutExpired:
            print(f"{args.command[0]} did not finish within {args.timeout} s", file=sys.stderr)
            return TIMED_OUT
        finally:
            bed.close()


if __name__ == "__main__":
    sys.exit(main())
