"""Start the real build/vorodor in a private run directory and talk to it over HTTP and WebSocket."""
import asyncio
import http.client
import json
import os
import signal
import socket
import subprocess
import time
from pathlib import Path

import websockets

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VORODOR_BUILD_DIR", REPO / "build"))
# The Windows build runs under this Wine loader when it is set (scripts/test-windows.sh sets it, with a
# prefix whose LocalAppData follows VORODOR_TEST_APPDATA, so each service keeps its private run directory).
WINE = os.environ.get("VORODOR_WINE_LOADER")
BINARY = BUILD / ("vorodor.exe" if WINE else "vorodor")


def windows_path(path):
    """The path as a Windows program under Wine sees it (drive Z: is the root)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def program_command(binary, args=()):
    """The command that runs a build's program: through Wine for the Windows build."""
    return ([WINE] if WINE else []) + [str(binary)] + [str(a) for a in args]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_taken(port):
    """True when something on this machine already listens on the loopback port."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return True
        return False


def _listening_inodes(port):
    """Inodes of the sockets that listen on the port, from the kernel's TCP tables."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = Path(table).read_text().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            local, state, inode = fields[1], fields[3], fields[9]
            if state == "0A" and int(local.rsplit(":", 1)[1], 16) == port:
                inodes.add(inode)
    return inodes


def listens_on(pid, port):
    """True when process `pid` holds a socket that listens on the port."""
    inodes = _listening_inodes(port)
    if not inodes:
        return False
    fd_dir = Path(f"/proc/{pid}/fd")
    try:
        links = [os.readlink(fd_dir / fd) for fd in os.listdir(fd_dir)]
    except OSError:
        return False
    return any(link == f"socket:[{inode}]" for link in links for inode in inodes)


class Service:
    """One vorodor process (build/vorodor unless another binary is given) with its own XDG_DATA_HOME."""

    def __init__(self, data_home, args=(), env=None, port=None, config=None, host_header=None, binary=None):
        self.binary = Path(binary) if binary else BINARY
        self.data_home = Path(data_home)
        self.run_dir = self.data_home / "kelmora" / "vorodor"
        self.config_path = self.run_dir / "etc" / "vorodor.conf"
        self.port = port or free_port()
        if config is not None:
            self.write_config(config)
        self.args = list(args)
        if "-p" not in self.args and not any(a.startswith("--port") for a in self.args):
            self.args = ["-p", str(self.port)] + self.args
        self.env = dict(os.environ, XDG_DATA_HOME=str(self.data_home), VORODOR_BROWSER="true")
        if WINE:
            self.data_home.mkdir(parents=True, exist_ok=True)
            self.env["VORODOR_TEST_APPDATA"] = windows_path(self.data_home)
        self.env.update(env or {})
        self.proc = None
        # With srvHost set, requests must name that host (and, over TLS, the handshake too).
        self.host_header = host_header
        # An ssl.SSLContext: talk HTTPS and secure WebSocket instead of plain.
        self.client_tls = None

    def write_config(self, text):
        self.config_path.parent.mkdir(parents=True, exist_ok=True)
        self.config_path.write_text(text)

    def start(self, timeout=10):
        """Starts the service; it counts as started only once its own process is alive, has written its
        own pid file and listens on the port, so that another service on the same port is never taken for
        this one."""
        self.proc = subprocess.Popen(program_command(self.binary, self.args), env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError(f"vorodor exited with {self.proc.returncode}: {self.proc.stdout.read()}")
            if self.owns_pid_file() and self.owns_listener() and self.pings():
                return self
            time.sleep(0.05)
        raise RuntimeError("vorodor did not start: no pid file of its own, no listener on its port or no /ping")

    @property
    def pid_file(self):
        return self.run_dir / "logs" / "vorodor.pid"

    def owns_listener(self):
        """True when this service's process listens on the port. Under Wine the wineserver holds every
        program's sockets: a listener on the port must do."""
        if WINE:
            return bool(_listening_inodes(self.port))
        return listens_on(self.proc.pid, self.port)

    def owns_pid_file(self):
        """True when the pid file names this service's process. Under Wine it holds the Windows process
        id, which the Linux side cannot compare: a pid file in the private run directory must do."""
        if WINE:
            return self.pid_from_file() is not None
        return self.pid_from_file() == self.proc.pid

    def pid_from_file(self):
        """The pid the service's pid file holds; None while there is none."""
        try:
            return int(self.pid_file.read_text().split()[0])
        except (OSError, ValueError, IndexError):
            return None

    def pings(self):
        try:
            return self.get("/ping")[1] == b"pong"
        except OSError:
            return False

    def stop(self):
        if self.proc and self.proc.poll() is None:
            if WINE:
                # A Windows program is asked to stop by another invocation: "-s stop".
                subprocess.run(program_command(self.binary, ["-s", "stop"]), env=self.env, timeout=30,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            else:
                self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode if self.proc else None

    def request(self, method, path, headers=None, body=None):
        if self.client_tls:
            conn = HttpsToLoopback(self.port, self.client_tls, self.host_header)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=5)
        headers = dict(headers or {})
        if self.host_header and "Host" not in headers:
            headers["Host"] = self.host_header
        try:
            conn.request(method, path, body=body, headers=headers)
            res = conn.getresponse()
            return res.status, res.read(), dict(res.getheaders())
        finally:
            conn.close()

    def get(self, path, headers=None):
        status, body, _ = self.request("GET", path, headers)
        return status, body

    def status(self):
        status, body = self.get("/status")
        assert status == 200
        return json.loads(body)

    def log_text(self):
        logs = sorted((self.run_dir / "logs").glob("vorodor.*.log"))
        return "".join(p.read_text(errors="replace") for p in logs)

    def wait_log(self, text, timeout=3):
        """True once the log holds `text` (lines are written by a background thread)."""
        deadline = time.monotonic() + timeout
        while text not in self.log_text():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def open_fds(self, quiet=0.2, timeout=5):
        """The number of descriptors the process holds once that number has not changed for `quiet`
        seconds (the connection of a request just answered closes a moment after its peer's)."""
        def count():
            return len(os.listdir(f"/proc/{self.proc.pid}/fd"))
        deadline = time.monotonic() + timeout
        last, since = count(), time.monotonic()
        while time.monotonic() - since < quiet and time.monotonic() < deadline:
            time.sleep(0.02)
            now = count()
            if now != last:
                last, since = now, time.monotonic()
        return last

    def wait_settled(self, fds, timeout=5):
        """True once no session is left, only the asking connection is open and the process holds
        `fds` descriptors again (connections end on the service's loops a moment after the peer)."""
        deadline = time.monotonic() + timeout
        while True:
            status = self.status()
            if status["sessionNum"] == 0 and status["connectNum"] == 1 and self.open_fds() == fds:
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)

    def ws(self, path="/"):
        if self.client_tls:
            return WsClient(f"wss://127.0.0.1:{self.port}{path}", ssl=self.client_tls)
        return WsClient(f"ws://127.0.0.1:{self.port}{path}")

    def session(self, user="public", password="Vulmir"):
        """A WebSocket client that has logged in."""
        client = self.ws()
        reply = client.call({"ack": "login", "code": 0, "user": user, "pass": password})
        assert reply["err"] == 0, reply
        return client


def raw_exchange(port, data, timeout=3):
    """Sends raw bytes and reads until the service closes (or the time-out): everything it sent."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        received = b""
        try:
            while chunk := s.recv(65536):
                received += chunk
        except (ConnectionResetError, socket.timeout):
            pass
        return received


def raw_upgrade(port, headers=None, path="/"):
    """A WebSocket upgrade written by hand: (socket, status code, response head), status 0 when the
    service dropped it unanswered. The caller closes the socket."""
    headers = {"Host": f"127.0.0.1:{port}", **(headers or {})}
    lines = [f"GET {path} HTTP/1.1", "Upgrade: websocket", "Connection: Upgrade",
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"]
    lines += [f"{name}: {value}" for name, value in headers.items()]
    s = socket.create_connection(("127.0.0.1", port), timeout=3)
    s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(4096)
        if not chunk:
            break
        head += chunk
    text = head.split(b"\r\n\r\n")[0].decode("latin-1")
    status = int(text.split(" ")[1]) if text else 0
    return s, status, text


class HttpsToLoopback(http.client.HTTPSConnection):
    """HTTPS to 127.0.0.1 that names `server_name` in the handshake (none for the bare address)."""

    def __init__(self, port, context, server_name=None):
        super().__init__("127.0.0.1", port, timeout=5, context=context)
        self.server_name = server_name or "127.0.0.1"

    def connect(self):
        http.client.HTTPConnection.connect(self)
        self.sock = self._context.wrap_socket(self.sock, server_hostname=self.server_name)


_LOOP = asyncio.new_event_loop()
asyncio.set_event_loop(_LOOP)


class WsClient:
    """A blocking WebSocket client for tests; all clients share one asyncio loop."""

    def __init__(self, url, timeout=5, ssl=None):
        self.loop = _LOOP
        self.timeout = timeout
        self.conn = self.loop.run_until_complete(websockets.connect(url, open_timeout=timeout, max_size=None, ssl=ssl))

    def _run(self, coro, timeout=None):
        return self.loop.run_until_complete(asyncio.wait_for(coro, timeout or self.timeout))

    def send_text(self, text):
        self._run(self.conn.send(text))

    def send(self, obj):
        self.send_text(json.dumps(obj, ensure_ascii=False))

    def recv_text(self, timeout=None):
        return self._run(self.conn.recv(), timeout)

    def recv(self, timeout=None):
        return json.loads(self.recv_text(timeout))

    def call(self, obj, timeout=None):
        self.send(obj)
        return self.recv(timeout)

    def closed_after(self, timeout=3):
        """True when the server ends the connection within the time-out without sending a frame."""
        try:
            frame = self._run(self.conn.recv(), timeout)
        except websockets.ConnectionClosed:
            return True
        raise AssertionError(f"expected the connection to close, got a frame: {frame!r}")

    def close(self):
        try:
            self._run(self.conn.close())
        except Exception:
            pass
