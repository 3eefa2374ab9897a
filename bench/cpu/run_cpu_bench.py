#!/usr/bin/python3
"""One APDU exchange with secure messaging through the service, against the time its frames need on a
real TD reader's line.

A TD reader of vorodor-sim (115200 baud) in its own process with its wire log on holds the emulator's
personalised purse card. A page on a WebSocket sends code 311 over and over: a plain READ BINARY, an
UPDATE BINARY with a MAC, a PIN UNBLOCK with encipherment and MAC (both keys in the request), and the
UPDATE BINARY again with the page as key provider (the page computes the MAC itself and answers the
service's request). For each it prints the wall time of one command on the pseudo-terminal path, the
service's own CPU time per command, what that adds over the plain exchange, and the wire time of the
frames the emulator received and sent for one command (10 bits a byte at the line speed). For the
provider it also prints the round trip the page's answer adds. Builds nothing: pass the build directory
that holds vorodor and vorodor-sim.
"""
import argparse
import json
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BAUD = 115200
LINE_KEY = {"alg": 2, "param": "00112233445566778899AABBCCDDEEFF"}
AID = b"VORODOR.EDEP".hex().upper()

KINDS = (
    ("plain READ BINARY (case 1)", dict(cla=0, ins=0xB0, p1=0x95, p2=0, le=16, lcData="", incLe=True)),
    ("MAC: UPDATE BINARY, 8 bytes", dict(cla=0, ins=0xD6, p1=0x95, p2=0, le=0, lcData="00" * 8, incLe=False,
                                         safe={"enc": False, "mac": True, "key": LINE_KEY})),
    ("enc + MAC: PIN UNBLOCK", dict(cla=0x80, ins=0x24, p1=0, p2=0, le=0, lcData="123456", incLe=False,
                                    safe={"enc": True, "mac": True, "key": LINE_KEY})),
    ("MAC from the page (provider)", dict(cla=0, ins=0xD6, p1=0x95, p2=0, le=0, lcData="00" * 8, incLe=False,
                                          safe={"enc": False, "mac": True,
                                                "key": {"alg": 3, "param": "line", "provider": True}})),
)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=str(REPO / "build"))
    parser.add_argument("--rounds", type=int, default=300)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    os.environ["VORODOR_BUILD_DIR"] = str(build)
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    sys.path.insert(0, str(REPO / "bench" / "cards"))
    from cpu_cards import PRESET_KEY, PageKeyProvider
    from run_card_bench import Sim, cpu_ns, frames
    from vorodor_service import Service

    provider = PageKeyProvider({"line": PRESET_KEY})
    scenario = {"cards": [{"type": "cpu", "uid": "11223344", "purse": {}}]}
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        (tmp / "scenario.json").write_text(json.dumps(scenario))
        service = Service(tmp / "xdg").start()
        sim = Sim(build, "td", tmp / "scenario.json", tmp / "wire-td.log")
        client = service.session()
        provider_ns = []

        def call(code, **fields):
            client.send({"ack": "b", "code": code, "rfIdx": 0, **fields})
            while True:
                frame = client.recv()
                if "imp" not in frame:
                    return frame
                start = time.perf_counter_ns()
                answer = provider.answer(frame)
                provider_ns.append(time.perf_counter_ns() - start)
                client.send(answer)

        try:
            assert call(100, devType=5)["err"] == 0
            assert call(103, devType=5, addr=sim.path)["retval"] is True
            assert call(105, open=True)["retval"] == 1
            assert call(300, uid="11223344")["retval"] is True
            assert call(311, cla=0, ins=0xA4, p1=4, p2=0, le=0, lcData=AID, incLe=False)["retval"] == 144
            print(f"{'311':<30} {'wall (median)':>13} {'service CPU':>12} {'CPU over plain':>15} {'wire':>9}"
                  f" {'CPU/wire':>9} {'exchanges':>9}")
            plain_cpu = None
            walls_by_kind = {}
            for label, fields in KINDS:
                assert call(311, **fields)["retval"] == 144  # warm-up
                provider_ns.clear()
                walls, cpus = [], []
                mark = sim.mark()
                for _ in range(args.rounds):
                    cpu = cpu_ns(service.proc.pid)
                    start = time.perf_counter()
                    reply = call(311, **fields)
                    walls.append(time.perf_counter() - start)
                    cpus.append((cpu_ns(service.proc.pid) - cpu) / 1e9)
                    assert reply["retval"] == 144, reply
                host, answers = sim.since(mark)
                wire = (len(host) + len(answers)) * 10 / BAUD / args.rounds
                exchanges = len(frames("td", host)) / args.rounds
                wall = statistics.median(walls)
                cpu = statistics.median(cpus)
                plain_cpu = cpu if plain_cpu is None else plain_cpu
                walls_by_kind[label] = wall
                print(f"{label:<30} {wall * 1e6:10.0f} µs {cpu * 1e6:9.0f} µs {(cpu - plain_cpu) * 1e6:12.0f} µs"
                      f" {wire * 1e3:6.2f} ms {cpu / wire:9.3f} {exchanges:9.1f}")
            round_trip = walls_by_kind[KINDS[3][0]] - walls_by_kind[KINDS[1][0]]
            page = statistics.median(provider_ns) / 1e3 if provider_ns else 0.0
            print(f"key-provider round trip: {round_trip * 1e6:.0f} µs more wall time per MAC"
                  f" (the page's own computation: {page:.0f} µs of it)")
        finally:
            client.close()
            sim.stop()
            service.stop()


if __name__ == "__main__":
    main()
