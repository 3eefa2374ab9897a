#!/usr/bin/env python3
"""Detect-loop costs on a PC/SC reader: the CPU of build/vorodor (and of the private pcscd) while the
find-ID loop runs 10 s over a field that does not change, and the time from a card placed to its event.

    /usr/bin/python3 bench/detect/pcsc_idle_bench.py [BUILD_DIR] [--seconds 10]

Runs on the PC/SC test bed of tests/pcsc (a private pcscd with virtual cards); builds nothing.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def cpu_ns(pid):
    """Time on a CPU of every thread of the process so far."""
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


def tree(pid):
    """The process and all its descendants (the daemon runs under unshare and setpriv)."""
    pids = [pid]
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            pids += [p for child in (task / "children").read_text().split() for p in tree(int(child))]
        except OSError:
            pass
    return pids


def tree_cpu_ns(pid):
    return sum(cpu_ns(p) for p in tree(pid))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=str(REPO / "build"))
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--placements", type=int, default=10)
    args = parser.parse_args()
    os.environ["VORODOR_BUILD_DIR"] = str(Path(args.build).resolve())
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    sys.path.insert(0, str(REPO / "tests" / "pcsc"))
    from pcsc_bed import MifareClassic1K, PcscBed
    from pcsc_bed.daemon import client_socket
    from vorodor_service import Service

    os.environ["PCSCLITE_CSOCK_NAME"] = str(client_socket())
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        bed = PcscBed(tmp / "pcsc").start()
        service = Service(tmp / "xdg", env=bed.client_env).start()
        try:
            client = service.session()

            def call(code, **fields):
                client.send({"ack": "b", "code": code, "rfIdx": 0, **fields})
                reply = client.recv(timeout=5)
                while "evt" in reply:  # the loop's events before the reply
                    reply = client.recv(timeout=5)
                assert reply.get("err") == 0, reply
                return reply

            call(100, devType=7)
            assert call(105, open=True)["retval"] == 1
            call(113, enable=True, limit=0)

            def idle(label, **loop):
                if loop:
                    call(117, evt=True, **loop)
                time.sleep(0.5)
                service_before, daemon_before = cpu_ns(service.proc.pid), tree_cpu_ns(bed.daemon.pid)
                started = time.monotonic()
                time.sleep(args.seconds)
                wall = time.monotonic() - started
                service_cpu = (cpu_ns(service.proc.pid) - service_before) / 1e9
                daemon_cpu = (tree_cpu_ns(bed.daemon.pid) - daemon_before) / 1e9
                if loop:
                    call(119)
                print(f"{label:<40} vorodor {100 * service_cpu / wall:6.3f} % of a core"
                      f" ({1000 * service_cpu:6.2f} ms in {wall:.0f} s), pcscd {100 * daemon_cpu / wall:6.3f} %")

            idle("reader open, no loop (the baseline)")
            idle("empty field, ms 0", ms=0)
            idle("empty field, ms 100", ms=100)
            card = MifareClassic1K()
            bed.slots[0].insert(card)
            bed.wait_for_card(0, True)
            idle("card in the field, fixIdle, ms 0", ms=0, fixIdle=True)
            bed.slots[0].remove()
            bed.wait_for_card(0, False)

            latencies = []
            call(117, evt=True, ms=0, fixIdle=True)
            for _ in range(args.placements):
                time.sleep(0.3)
                placed = time.monotonic()
                bed.slots[0].insert(card)
                frame = client.recv(timeout=5)
                latencies.append(time.monotonic() - placed)
                assert frame["evt"] == 117, frame
                bed.slots[0].remove()
                bed.wait_for_card(0, False)
            call(119)
            print(f"card placed -> event, {len(latencies)} placements: {1000 * statistics.mean(latencies):.0f} ms mean,"
                  f" {1000 * max(latencies):.0f} ms worst (the daemon polls the virtual reader every 400 ms)")
            client.close()
        finally:
            service.stop()
            bed.close()


if __name__ == "__main__":
    main()
