#!/usr/bin/python3
"""WebSocket round-trip benchmark: the service against a bare Beast echo server and a `ws` echo server.

Starts the service, and for each measured command an echo server and a `ws` server answering with as
many bytes as the service's reply, each on a free loopback port. bench_ws_load then runs 1 and 64
connections of each command against each server, the servers alternating within every round, and
each figure is the best of the rounds, so one noisy moment does not fall on one server; beside the
rate, each server's CPU time per message (the least of the rounds), which other load on the machine
sways less than the rate. The commands:
an unknown code (the service logs a warning line for it) and two that log nothing, 400 and a 407
decode. Then it holds 400 logged-in sessions on the service at once, measures idle memory and the
service's start-up time, and prints one table per command with the ratios from this one run.
With --baseline another build's vorodor runs beside it in the same rounds (a before/after comparison).
Builds nothing: pass the build directory that holds vorodor and bench/ (default /work/main/build).
"""
import argparse
import contextlib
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
GOAL_CONNECTIONS = 64
# The service's share of the echo server's rate that the commands that log nothing should reach.
GOAL_RATIO = 0.85
HOLD_SESSIONS = 400
START_SAMPLES = 5
IDLE_SECONDS = 1.0
READY_TIMEOUT = 10.0
# Beyond the load runs themselves, for starting servers, holding sessions and the start-up samples.
FIXED_SECONDS = 60


class Command:
    """A request measured in a closed loop, and the reply fields that show the service ran it."""

    def __init__(self, label, request, expect, logs):
        self.label = label
        self.message = json.dumps(request, separators=(",", ":"))
        self.expect = expect
        self.logs = logs

    def check(self, server, reply_text):
        try:
            reply = json.loads(reply_text)
        except ValueError:
            reply = {}
        if not isinstance(reply, dict) or any(reply.get(k) != v for k, v in self.expect.items()):
            raise RuntimeError(f"{server} answered {self.label} with {reply_text!r}, expected {self.expect}")


COMMANDS = (
    Command("unknown code", {"ack": "1", "code": 4}, {"err": 103}, logs=True),
    Command("400", {"ack": "1", "code": 400, "sw": 144}, {"err": 0}, logs=False),
    Command("407 decode", {"ack": "1", "code": 407, "data": "030AD1010655053132333435FE0000", "strict": True},
            {"err": 0, "retval": True}, logs=False),
)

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

    def cpu_seconds(self):
        # utime + stime, fields 14 and 15 of /proc/PID/stat (after the parenthesised name).
        fields = Path(f"/proc/{self.proc.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def rss_kib(self):
        for line in Path(f"/proc/{self.proc.pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
        raise RuntimeError(f"no VmRSS for {self.name}")


class Bench:
    def __init__(self, build, baseline, seconds, warmup, rounds):
        self.build = build
        self.seconds = seconds
        self.warmup = warmup
        self.rounds = rounds
        self.load_client = build / "bench" / "bench_ws_load"
        self.builds = {"service": build}
        if baseline:
            self.builds["before"] = baseline
        self.data_home = Path(tempfile.mkdtemp(prefix="vorodor-bench-"))

    def run_limit(self):
        runs = self.rounds * len(COMMANDS) * len(CONNECTION_COUNTS) * (len(self.builds) + 2)
        return int(runs * (self.warmup + self.seconds + 1) + FIXED_SECONDS)

    def service(self, name="service"):
        # Each service its own run directory: its own configuration, pid file and logs.
        home = self.data_home / name
        config = home / "kelmora" / "vorodor" / "etc" / "vorodor.conf"
        config.parent.mkdir(parents=True, exist_ok=True)
        config.write_text(SERVICE_CONFIG)
        env = dict(os.environ, XDG_DATA_HOME=str(home), VORODOR_BROWSER="true")
        return Server(name, [str(self.builds[name] / "vorodor"), "-p", "{port}"], answers_ping, env)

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

    def probe(self, server, command):
        """The size of the service's reply to `command`, once the reply shows the command ran."""
        result = self.client(server.port, "--hold", 1, "--login", "--message", command.message, limit=10)
        command.check(server.name, result["reply"])
        return result["reply_bytes"]

    def load(self, server, command, connections, login):
        extra = ["--login"] if login else []
        used = server.cpu_seconds()
        result = self.client(server.port, "-c", connections, "-d", self.seconds, "-w", self.warmup,
                             "--message", command.message, *extra, limit=self.warmup + self.seconds + 30)
        # The server's CPU over warm-up and measurement, per message at the measured rate: less
        # swayed than the rate by other load on the machine.
        messages = result["rate"] * (self.warmup + self.seconds)
        result["cpu_us"] = (server.cpu_seconds() - used) / messages * 1e6 if messages else 0.0
        return result

    def rounds_of_loads(self, servers):
        """Best run per (server, command, connections), with the least CPU per message of its runs;
        within a round every server gets one run of each, the order of the servers turning from
        round to round."""
        best = {}
        least_cpu = {}
        names = list(servers)
        for r in range(self.rounds):
            order = names[r % len(names):] + names[:r % len(names)]
            for command in COMMANDS:
                for connections in CONNECTION_COUNTS:
                    rates = []
                    for name in order:
                        server = servers[name][command.label]
                        result = self.load(server, command, connections, login=name in self.builds)
                        rates.append(f"{name} {result['rate']:.0f}")
                        key = (name, command.label, connections)
                        least_cpu[key] = min(least_cpu.get(key, result["cpu_us"]), result["cpu_us"])
                        if key not in best or result["rate"] > best[key]["rate"]:
                            best[key] = result
                    print(f"  round {r + 1}/{self.rounds}, {command.label}, {connections} connection(s): "
                          + ", ".join(rates) + " msg/s", file=sys.stderr)
        for key, cpu_us in least_cpu.items():
            best[key]["cpu_us"] = cpu_us
        return best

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

    def start_times(self):
        times = []
        for _ in range(START_SAMPLES):
            with self.service() as s:
                times.append(s.ready_seconds)
        return times

    def run(self):
        with contextlib.ExitStack() as stack:
            services = {name: stack.enter_context(self.service(name)) for name in self.builds}
            reply_bytes = {}
            for command in COMMANDS:
                sizes = {name: self.probe(s, command) for name, s in services.items()}
                reply_bytes[command.label] = sizes["service"]
            servers = {name: {c.label: s for c in COMMANDS} for name, s in services.items()}
            for name, make in (("echo", self.echo), ("ws", self.ws)):
                servers[name] = {c.label: stack.enter_context(make(reply_bytes[c.label])) for c in COMMANDS}
            time.sleep(IDLE_SECONDS)
            # The services have answered the probes; the echo servers are untouched.
            rss = {name: by_command[COMMANDS[0].label].rss_kib() for name, by_command in servers.items()}
            print(f"  {self.rounds} rounds of {len(COMMANDS)} commands at {CONNECTION_COUNTS} connections, "
                  f"{self.warmup} s warm-up + {self.seconds} s each", file=sys.stderr)
            best = self.rounds_of_loads(servers)
            held = self.hold(services["service"])
        print("  service: start-up time", file=sys.stderr)
        return Report(list(servers), best, reply_bytes, held, rss, self.start_times(), self)


def ratio(a, b):
    return f"{a / b:.2f}" if b else "-"


class Report:
    def __init__(self, names, best, reply_bytes, held, rss, starts, bench):
        self.names = names
        self.best = best
        self.reply_bytes = reply_bytes
        self.held = held
        self.rss = rss
        self.starts = starts
        self.bench = bench
        self.versus = [n for n in names if n != "service"]

    def rate(self, name, command, connections):
        return self.best[(name, command.label, connections)]["rate"]

    def print(self):
        b = self.bench
        print(f"\nWebSocket round trips on {HOST}, {WORKERS} server workers; best of {b.rounds} rounds "
              f"of {b.warmup} s warm-up + {b.seconds} s")
        metrics = (("msg/s", "rate"), ("p50 us", "p50_us"), ("p99 us", "p99_us"), ("cpu us", "cpu_us"))
        for command in COMMANDS:
            header = (f"{'conns':>5}  {'':<7}" + "".join(f"{n:>10}" for n in self.names)
                      + "".join(f"{'svc/' + n:>12}" for n in self.versus))
            logs = "logs a warning line" if command.logs else "logs nothing"
            print(f"\n{command.label} ({logs}), {self.reply_bytes[command.label]}-byte replies")
            print(header)
            print("-" * len(header))
            for connections in CONNECTION_COUNTS:
                for label, key in metrics:
                    values = {n: self.best[(n, command.label, connections)][key] for n in self.names}
                    cells = "".join(f"{values[n]:>10.{1 if key == 'cpu_us' else 0}f}" for n in self.names)
                    ratios = "".join(f"{ratio(values['service'], values[n]):>12}" for n in self.versus)
                    print(f"{connections:>5}  {label:<7}{cells}{ratios}")
        busiest = CONNECTION_COUNTS[-1]
        print(f"\nload client at {busiest} connections, {COMMANDS[0].label}: " + ", ".join(
            f"{n} {self.best[(n, COMMANDS[0].label, busiest)]['client_cores']:.1f}" for n in self.names)
              + f" busy cores of {self.best[('service', COMMANDS[0].label, busiest)]['threads']} threads")
        self.print_goal()
        held = self.held
        if "error" in held:
            print(f"\nservice, {held['sessions']} sessions held at once: FAILED: {held['error']}")
        else:
            print(f"\nservice, {held['sessions']} sessions held at once: {held['answered']} answered; "
                  f"open + login {held['open_ms']:.0f} ms, one request each {held['answer_ms']:.0f} ms")
        print("idle RSS after start: " + ", ".join(f"{n} {self.rss[n] / 1024:.1f} MiB" for n in self.names))
        print(f"service start to first /ping answer: median {statistics.median(self.starts) * 1000:.0f} ms "
              f"over {len(self.starts)} starts (min {min(self.starts) * 1000:.0f}, max {max(self.starts) * 1000:.0f})")

    def print_goal(self):
        c = GOAL_CONNECTIONS
        shares = {cmd.label: self.rate("service", cmd, c) / self.rate("echo", cmd, c) for cmd in COMMANDS}
        print(f"service/echo at {c} connections: "
              + ", ".join(f"{label} {share:.2f}" for label, share in shares.items()))
        cpu = {cmd.label: self.best[("echo", cmd.label, c)]["cpu_us"] / self.best[("service", cmd.label, c)]["cpu_us"]
               for cmd in COMMANDS}
        print(f"echo's CPU per message / service's at {c} connections: "
              + ", ".join(f"{label} {share:.2f}" for label, share in cpu.items()))
        quiet = [cmd.label for cmd in COMMANDS if not cmd.logs]
        missed = [label for label in quiet if shares[label] < GOAL_RATIO]
        verdict = "met" if not missed else "missed by " + ", ".join(missed)
        print(f"goal for the commands that log nothing ({', '.join(quiet)}): {GOAL_RATIO:.2f} of echo, {verdict}")
        if "before" in self.names:
            print(f"service/before at {c} connections: " + ", ".join(
                f"{cmd.label} {self.rate('service', cmd, c) / self.rate('before', cmd, c):.2f}" for cmd in COMMANDS))


def check_inputs(build, baseline):
    needed = [build / "vorodor", build / "bench" / "bench_ws_echo", build / "bench" / "bench_ws_load"]
    if baseline:
        needed.append(baseline / "vorodor")
    missing = [str(p) for p in needed if not p.exists()]
    if missing:
        sys.exit("missing " + ", ".join(missing) + f"; build with: cmake --build {build} "
                 "--target vorodor web_root bench_ws_echo bench_ws_load")
    if not (NODE_DIR / "node_modules" / "ws").is_dir():
        sys.exit(f"the ws package is not installed; run: npm ci --prefix {NODE_DIR}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", type=Path, default=Path("/work/main/build"),
                        help="build directory with vorodor and bench/ (default /work/main/build)")
    parser.add_argument("--baseline", type=Path,
                        help="another build directory whose vorodor runs beside it in the same rounds")
    parser.add_argument("--seconds", type=float, default=2.0, help="measured seconds per run (default 2)")
    parser.add_argument("--warmup", type=float, default=0.5, help="warm-up seconds per run (default 0.5)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds; each figure is the best (default 3)")
    args = parser.parse_args()
    build = args.build.resolve()
    baseline = args.baseline.resolve() if args.baseline else None
    check_inputs(build, baseline)
    bench = Bench(build, baseline, args.seconds, args.warmup, max(1, args.rounds))
    limit = bench.run_limit()

    def on_time_limit(*_):
        raise TimeoutError(f"benchmark exceeded {limit} s")

    signal.signal(signal.SIGALRM, on_time_limit)
    signal.alarm(limit)
    try:
        report = bench.run()
        report.print()
        if "error" in report.held:
            sys.exit(1)
    except (RuntimeError, TimeoutError, subprocess.TimeoutExpired) as e:
        sys.exit(f"benchmark failed: {e}")
    finally:
        signal.alarm(0)
        shutil.rmtree(bench.data_home, ignore_errors=True)


if __name__ == "__main__":
    main()
