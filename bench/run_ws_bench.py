#!/usr/bin/python3
"""WebSocket round-trip benchmark: the service against a bare Beast echo server and a `ws` echo server.

Starts each server in turn on a free loopback port, runs bench_ws_load against it at 1 and 64
connections, holds 400 logged-in sessions on the service at once, measures the service's idle
memory and start-up time, and prints one table with the ratios from this one run.
Builds nothing: pass the build directory that holds vorodor and bench/ (default /work/main/build).
"""
import argparse
import http.client
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HOST = "127.0.0.1"
BENCH_DIR = Path(__file__).resolve().parent
NODE_DIR = BENCH_DIR / "node"
WORKERS = 4
MAX_CONNECT = 400
CONNECTION_COUNTS = (1, 64)
HOLD_SESSIONS = 400
START_SAMPLES = 5
IDLE_SECONDS = 1.0
READY_TIMEOUT = 10.0
# The whole run stops here, whatever is still going.
TOTAL_LIMIT_SECONDS = 110
SERVICE_CONFIG = f"""[server]
workerNum={WORKERS}
maxConnect={MAX_CONNECT}
[login]
user=public
pass=Vulmir
"""


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def http_get(port, path, timeout=1.0):
    conn = http.client.HTTPConnection(HOST, port, timeout=timeout)
    try:
        conn.request("GET", path)
        res = conn.getresponse()
        return res.status, res.read()
    finally:
        conn.close()


def answers_ping(port):
    try:
        return http_get(port, "/ping") == (200, b"pong")
    except OSError:
        return False


def accepts_tcp(port):
    try:
        socket.create_connection((HOST, port), timeout=0.5).close()
        return True
    except OSError:
        return False


class Server:
    """One server process on its own port; stopped with SIGTERM (then SIGKILL) on leaving the block."""

    def __init__(self, name, argv, is_ready, env=None):
        self.name = name
        self.port = free_port()
        self.argv = [a.format(port=self.port) for a in argv]
        self.is_ready = is_ready
        self.env = env
        self.log = tempfile.TemporaryFile(mode="w+")
        self.proc = None
        self.ready_seconds = None

    def __enter__(self):
        started = time.monotonic()
        self.proc = subprocess.Popen(self.argv, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        try:
            self.ready_seconds = self.wait_ready(started)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        self.log.close()

    def wait_ready(self, started):
        while time.monotonic() - started < READY_TIMEOUT:
            if self.proc.poll() is not None:
                raise RuntimeError(f"{self.name} exited with {self.proc.returncode}:\n{self.output()}")
            if self.is_ready(self.port):
                return time.monotonic() - started
            time.sleep(0.002)
        raise RuntimeError(f"{self.name} did not become ready in {READY_TIMEOUT} s:\n{self.output()}")

    def stop(self):
        if self.proc.poll() is not None:
            return
        try:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()

    def output(self):
        self.log.seek(0)
        return self.log.read()[-2000:]

    def rss_kib(self):
        for line in Path(f"/proc/{self.proc.pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
        raise RuntimeError(f"no VmRSS for {self.name}")


class Bench:
    def __init__(self, build, seconds, warmup):
        self.build = build
        self.seconds = seconds
        self.warmup = warmup
        self.load_client = build / "bench" / "bench_ws_load"
        self.data_home = Path(tempfile.mkdtemp(prefix="vorodor-bench-"))
        config = self.data_home / "kelmora" / "vorodor" / "etc" / "vorodor.conf"
        config.parent.mkdir(parents=True)
        config.write_text(SERVICE_CONFIG)

    def service(self):
        env = dict(os.environ, XDG_DATA_HOME=str(self.data_home), VORODOR_BROWSER="true")
        return Server("service", [str(self.build / "vorodor"), "-p", "{port}"], answers_ping, env)

    def echo(self, reply_bytes):
        argv = [str(self.build / "bench" / "bench_ws_echo"), "-p", "{port}", "-t", str(WORKERS),
                "--reply-bytes", str(reply_bytes)]
        return Server("echo", argv, accepts_tcp)

    def ws(self, reply_bytes):
        return Server("ws", ["node", str(NODE_DIR / "echo.js"), "{port}", str(reply_bytes)], accepts_tcp)

    def client(self, port, *args, limit):
        argv = [str(self.load_client), "-p", str(port), *map(str, args)]
        done = subprocess.run(argv, capture_output=True, text=True, timeout=limit)
        lines = done.stdout.strip().splitlines()
        result = json.loads(lines[-1]) if lines else {}
        if done.returncode != 0 or "error" in result:
            raise RuntimeError(f"{' '.join(argv)} failed ({done.returncode}): {result.get('error', done.stderr.strip())}")
        return result

    def loads(self, server, login):
        results = {}
        for connections in CONNECTION_COUNTS:
            print(f"  {server.name}: {connections} connection(s), {self.warmup} s warm-up + {self.seconds} s",
                  file=sys.stderr)
            extra = ["--login"] if login else []
            results[connections] = self.client(server.port, "-c", connections, "-d", self.seconds,
                                               "-w", self.warmup, *extra,
                                               limit=self.warmup + self.seconds + 30)
        return results

    def hold(self, server):
        # The previous run's connections must be gone, or they count against maxConnect.
        deadline = time.monotonic() + 5
        while json.loads(http_get(server.port, "/status")[1])["sessionNum"] != 0:
            if time.monotonic() > deadline:
                raise RuntimeError("sessions of the load runs did not end")
            time.sleep(0.05)
        time.sleep(0.2)
        print(f"  {server.name}: {HOLD_SESSIONS} sessions held at once", file=sys.stderr)
        # A failure here is a finding about the service, not a broken run: the table still prints.
        try:
            return self.client(server.port, "--hold", HOLD_SESSIONS, "--login", limit=30)
        except RuntimeError as e:
            return {"sessions": HOLD_SESSIONS, "error": str(e)}

    def idle_rss(self, server):
        time.sleep(IDLE_SECONDS)
        return server.rss_kib()

    def start_times(self):
        times = []
        for _ in range(START_SAMPLES):
            with self.service() as s:
                times.append(s.ready_seconds)
        return times

    def run(self):
        runs, rss = {}, {}
        with self.service() as s:
            rss["service"] = self.idle_rss(s)
            runs["service"] = self.loads(s, login=True)
            held = self.hold(s)
        reply_bytes = runs["service"][CONNECTION_COUNTS[0]]["reply_bytes"]
        for name, make in (("echo", self.echo), ("ws", self.ws)):
            with make(reply_bytes) as s:
                rss[name] = self.idle_rss(s)
                runs[name] = self.loads(s, login=False)
        print("  service: start-up time", file=sys.stderr)
        return runs, held, rss, self.start_times(), reply_bytes


def ratio(a, b):
    return f"{a / b:.2f}" if b else "-"


def print_report(runs, held, rss, starts, reply_bytes):
    names = ("service", "echo", "ws")
    metrics = (("msg/s", "rate"), ("p50 us", "p50_us"), ("p99 us", "p99_us"))
    header = f"{'conns':>5}  {'':<7}" + "".join(f"{n:>10}" for n in names) + f"{'svc/echo':>10}{'svc/ws':>10}"
    print(f"\nWebSocket round trips on {HOST}, {WORKERS} server workers, {reply_bytes}-byte replies")
    print(header)
    print("-" * len(header))
    for connections in CONNECTION_COUNTS:
        for label, key in metrics:
            values = [runs[n][connections][key] for n in names]
            cells = "".join(f"{v:>10.0f}" for v in values)
            print(f"{connections:>5}  {label:<7}{cells}{ratio(values[0], values[1]):>10}{ratio(values[0], values[2]):>10}")
    busiest = CONNECTION_COUNTS[-1]
    print(f"load client at {busiest} connections: " + ", ".join(
        f"{runs[n][busiest]['client_cores']:.1f}" for n in names)
          + f" busy cores of {runs['service'][busiest]['threads']} threads (service, echo, ws)")
    if "error" in held:
        print(f"\nservice, {held['sessions']} sessions held at once: FAILED: {held['error']}")
    else:
        print(f"\nservice, {held['sessions']} sessions held at once: {held['answered']} answered; "
              f"open + login {held['open_ms']:.0f} ms, one request each {held['answer_ms']:.0f} ms")
    print("idle RSS after start: " + ", ".join(f"{n} {rss[n] / 1024:.1f} MiB" for n in names))
    print(f"service start to first /ping answer: median {statistics.median(starts) * 1000:.0f} ms "
          f"over {len(starts)} starts (min {min(starts) * 1000:.0f}, max {max(starts) * 1000:.0f})")


def check_inputs(build):
    needed = [build / "vorodor", build / "bench" / "bench_ws_echo", build / "bench" / "bench_ws_load"]
    missing = [str(p) for p in needed if not p.exists()]
    if missing:
        sys.exit("missing " + ", ".join(missing) + f"; build with: cmake --build {build} "
                 "--target vorodor web_root bench_ws_echo bench_ws_load")
    if not (NODE_DIR / "node_modules" / "ws").is_dir():
        sys.exit(f"the ws package is not installed; run: npm ci --prefix {NODE_DIR}")


def on_time_limit(*_):
    raise TimeoutError(f"benchmark exceeded {TOTAL_LIMIT_SECONDS} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", type=Path, default=Path("/work/main/build"),
                        help="build directory with vorodor and bench/ (default /work/main/build)")
    parser.add_argument("--seconds", type=float, default=3.0, help="measured seconds per run (default 3)")
    parser.add_argument("--warmup", type=float, default=1.0, help="warm-up seconds per run (default 1)")
    args = parser.parse_args()
    build = args.build.resolve()
    check_inputs(build)
    signal.signal(signal.SIGALRM, on_time_limit)
    signal.alarm(TOTAL_LIMIT_SECONDS)
    bench = Bench(build, args.seconds, args.warmup)
    try:
        runs, held, rss, starts, reply_bytes = bench.run()
        print_report(runs, held, rss, starts, reply_bytes)
        if "error" in held:
            sys.exit(1)
    except (RuntimeError, TimeoutError, subprocess.TimeoutExpired) as e:
        sys.exit(f"benchmark failed: {e}")
    finally:
        signal.alarm(0)
        shutil.rmtree(bench.data_home, ignore_errors=True)


if __name__ == "__main__":
    main()
