#!/usr/bin/python3
"""Whole-card reads through the service on the pseudo-terminal path, against the time the same frames
need on a real line and on the air.

For a KS reader (57600 baud) and a TD reader (115200 baud) of vorodor-sim, each in its own process with
its wire log on, a page on a WebSocket reads a whole Mifare Classic 1K card (205, then 207 for each of the
16 sectors) and a whole NTAG216 (1104, then 1106 in steps of 16 pages over its 231 pages). A
pseudo-terminal does not pace bytes, so what the run takes is the host side: the page's messages, the
service, the serial exchanges and the emulator. The limit is computed from the frames the emulator
actually received and sent during the run: their bytes at the reader's line speed (10 bits a byte), plus
the air time of the card commands each reader command sends (ISO 14443-A at 106 kbit/s, every frame with
its start, parity and end bits, and the shortest frame delay between the two sides). Prints, per reader
and card, the median run of the rounds, the limit, and their ratio; and the service's own CPU time per
run against the limit. Builds nothing: pass the build directory that holds vorodor and vorodor-sim.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]

# ISO 14443-A: 128 carrier cycles a bit at 13.56 MHz; a frame of n bytes is a start bit, 9 bits a byte
# (8 and parity) and the end; a short frame (REQA, WUPA) 7 bits between them. The shortest frame delay
# either way is 1172 carrier cycles.
BIT_US = 128 / 13.56
FRAME_DELAY_US = 1172 / 13.56


def frame_us(n_bytes):
    return (9 * n_bytes + 2) * BIT_US


SHORT_FRAME_US = 9 * BIT_US
# Card command exchanges: (reader frame bytes, card frame bytes) in turn; None is a short frame.
REQUEST = [(None, 2)]
ANTICOLLISION = [(2, 5)]
SELECT = [(9, 3)]
AUTHENTICATION = [(4, 4), (8, 4)]
READ = [(4, 18)]


def exchange_us(exchange):
    total = 0.0
    for reader, card in exchange:
        total += (SHORT_FRAME_US if reader is None else frame_us(reader)) + FRAME_DELAY_US
        total += frame_us(card) + FRAME_DELAY_US
    return total


def air_us(family, command, levels):
    """The air time of the card commands that one reader command runs (RF resets and halts count as 0:
    the limit stays a lower bound)."""
    level = ANTICOLLISION + SELECT
    table = {
        "pv": {0x12: REQUEST, 0x13: ANTICOLLISION, 0x14: SELECT + level * (levels - 1), 0x17: AUTHENTICATION,
               0x18: READ},
        "td": {0x46: REQUEST, 0x47: level * levels, 0x48: SELECT * levels, 0x4A: AUTHENTICATION, 0x4B: READ},
    }[family]
    return exchange_us(table.get(command, []))


def frames(family, stream):
    """The frames of one direction's byte stream."""
    out = []
    at = 0
    while at < len(stream):
        if family == "pv":  # FE 02 L cmd/status data CRC(2)
            size = stream[at + 2] + 5
        else:  # AA 66|55 00 00 N(2) cmd data sum; answers carry the status among the N
            size = 8 + (stream[at + 4] << 8 | stream[at + 5])
        out.append(stream[at:at + size])
        at += size
    return out


def command_of(family, frame):
    return frame[3] if family == "pv" else frame[6]


class Sim:
    """vorodor-sim with its wire log, control lines on standard input."""

    def __init__(self, build, kind, scenario, log):
        self.log = log
        self.proc = subprocess.Popen([str(build / "vorodor-sim"), "--reader", kind, "--scenario", str(scenario),
                                      "--wire-log", str(log)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        self.path = self.proc.stdout.readline().strip()

    def control(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        assert self.proc.stdout.readline().strip() == "ok " + line

    def mark(self):
        return self.log.stat().st_size

    def since(self, mark):
        """The bytes each way since the mark."""
        with open(self.log, "rb") as f:
            f.seek(mark)
            lines = f.read().decode().splitlines()
        host = bytes.fromhex("".join(line[2:] for line in lines if line.startswith(">")))
        reader = bytes.fromhex("".join(line[2:] for line in lines if line.startswith("<")))
        return host, reader

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=5)


def cpu_ns(pid):
    """Time on a CPU of every thread of the process so far."""
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


def read_mifare(call):
    assert call(205)["retval"] is True
    for sector in range(16):
        reply = call(207, reSelect=False, sector=sector, pos=0, num=0, pwd="FFFFFFFFFFFF", keyB=False, fill=False)
        assert reply["retval"] == 64, reply


NTAG216_PAGES = 231


def read_ntag(call):
    assert call(1104)["retval"] is True
    for page in range(0, NTAG216_PAGES, 16):
        num = min(16, NTAG216_PAGES - page)
        reply = call(1106, reSelect=False, page=page, num=num)
        assert reply["retval"] == 4 * num, reply


READERS = (("ks", 2, 57600, "pv"), ("td", 5, 115200, "td"))
CARDS = (("Mifare Classic 1K, 16 × 207", 0, read_mifare, 1), ("NTAG216, 15 × 1106", 1, read_ntag, 2))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=str(REPO / "build"))
    parser.add_argument("--rounds", type=int, default=30)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    os.environ["VORODOR_BUILD_DIR"] = str(build)
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    from vorodor_service import Service

    scenario = {"cards": [{"type": "mifare1k", "uid": "01020304"},
                          {"type": "ntag216", "uid": "04A1B2C3D4E5F6", "present": False}]}
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        (tmp / "scenario.json").write_text(json.dumps(scenario))
        service = Service(tmp / "xdg").start()
        try:
            print(f"{'reader':<16} {'card':<28} {'exchanges':>9} {'run (median)':>13} {'wire':>9} {'air':>9}"
                  f" {'limit':>9} {'run/limit':>9} {'service CPU/limit':>18}")
            for kind, dev_type, baud, family in READERS:
                sim = Sim(build, kind, tmp / "scenario.json", tmp / f"wire-{kind}.log")
                client = service.session()

                def call(code, **fields):
                    return client.call({"ack": "b", "code": code, "rfIdx": 0, **fields})

                try:
                    assert call(100, devType=dev_type)["err"] == 0
                    assert call(103, devType=dev_type, addr=sim.path)["retval"] is True
                    assert call(105, open=True)["retval"] == 1
                    for label, card, run, levels in CARDS:
                        sim.control(f"place {card}")
                        sim.control(f"remove {1 - card}")
                        run(call)  # warm-up
                        walls, cpus = [], []
                        for _ in range(args.rounds):
                            mark = sim.mark()
                            cpu = cpu_ns(service.proc.pid)
                            start = time.perf_counter()
                            run(call)
                            walls.append(time.perf_counter() - start)
                            cpus.append((cpu_ns(service.proc.pid) - cpu) / 1e9)
                        host, answers = sim.since(mark)
                        wire = (len(host) + len(answers)) * 10 / baud
                        sent = frames(family, host)
                        air = sum(air_us(family, command_of(family, f), levels) for f in sent) / 1e6
                        limit = wire + air
                        wall = statistics.median(walls)
                        cpu = statistics.median(cpus)
                        print(f"{kind.upper() + f' {baud} baud':<16} {label:<28} {len(sent):9} {wall * 1e3:10.2f} ms"
                              f" {wire * 1e3:6.1f} ms {air * 1e3:6.2f} ms {limit * 1e3:6.1f} ms {wall / limit:9.3f}"
                              f" {cpu / limit:18.4f}")
                finally:
                    client.close()
                    sim.stop()
        finally:
            service.stop()


if __name__ == "__main__":
    main()
