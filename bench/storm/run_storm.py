#!/usr/bin/python3
"""A long storm of random traffic against vorodor, reporting what it leaves behind.

Starts the service from the given build directory (default build/) in a temporary run directory,
sends the random frames of tests/e2e/storm.py over many connections at once (valid commands with
random fields, malformed frames, wrong logins; the service closes connections for most of the
malformed ones and the storm reconnects), then waits for the service to settle and prints its
resident memory, open connections, sessions and descriptors before and after.
Builds nothing: build the `vorodor` target first (also works with the sanitizer build, build-asan/).
"""
import argparse
import asyncio
import os
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def snapshot(service):
    status = service.status()
    return {"rss_kib": rss_kib(service.proc.pid), "connectNum": status["connectNum"],
            "sessionNum": status["sessionNum"], "fds": service.open_fds()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=str(REPO / "build"))
    parser.add_argument("--commands", type=int, default=100000)
    parser.add_argument("--connections", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    os.environ["VORODOR_BUILD_DIR"] = str(Path(args.build).resolve())
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    from storm import storm
    from vorodor_service import Service

    service = Service(tempfile.mkdtemp(prefix="vorodor-storm-"),
                      config=f"[server]\nworkerNum=4\nmaxConnect={4 * args.connections}\n").start()
    try:
        # Every loop serves a connection once, so the idle figures include each loop's set-up.
        for client in [service.ws() for _ in range(8)]:
            client.close()
        service.wait_settled(service.open_fds())
        before = snapshot(service)
        started = time.monotonic()
        result = asyncio.new_event_loop().run_until_complete(
            storm(service.port, args.commands, connections=args.connections, seed=args.seed))
        elapsed = time.monotonic() - started
        at_end = snapshot(service)
        settled = service.wait_settled(before["fds"], timeout=10)
        after = snapshot(service)
        alive = service.proc.poll() is None
    finally:
        code = service.stop()
    print(f"{result.sent} frames over {result.connections} connections in {elapsed:.1f} s "
          f"({result.sent / elapsed:.0f} frames/s): {result.replies} replies, {result.closes} closed by the service, "
          f"{result.well_behaved_replies} well-behaved replies, {len(result.faults)} faults")
    print(f"{'':12}{'RSS KiB':>10}{'connectNum':>12}{'sessionNum':>12}{'fds':>6}")
    for name, figures in (("before", before), ("at the end", at_end), ("settled", after)):
        print(f"{name:12}{figures['rss_kib']:>10}{figures['connectNum']:>12}{figures['sessionNum']:>12}{figures['fds']:>6}")
    print(f"settled: {settled}; process alive until stopped: {alive}; exit code {code}")
    for fault in result.faults[:10]:
        print("fault:", fault)
    return 0 if settled and alive and code == 0 and not result.faults else 1


if __name__ == "__main__":
    sys.exit(main())
