"""A private pcscd in the foreground, reading only its own reader configuration.

pcsc-lite 1.9.9's daemon always listens on <ipcdir>/pcscd.comm (/run/pcscd/pcscd.comm) and ignores
PCSCLITE_CSOCK_NAME, which only its clients honour. Where this process can make a mount namespace (as root,
or through an unprivileged user namespace) the daemon runs in one: a private tmpfs over /run, this
process's own socket folder bound over /run/pcscd, and an empty tmpfs over the USB driver folder so that no
reader attached to the machine joins in. Clients outside reach the socket through the bound folder with
PCSCLITE_CSOCK_NAME. Without a namespace the daemon uses the real /run/pcscd, which is only done when no
other daemon or socket unit holds it.
"""
import atexit
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from functools import cache
from pathlib import Path

from . import client

SOCKET_NAME = "pcscd.comm"
_DAEMON_ENV_DROPPED = ("LISTEN_FDS", "LISTEN_PID", "LISTEN_FDNAMES", "PCSCLITE_CSOCK_NAME")
_POLL_SECONDS = 0.02
_running = []  # the daemon this process runs: every daemon of a process shares its socket path

# Runs inside the new mount namespace; the paths arrive as arguments, never inside the script text.
_NAMESPACE_SCRIPT = r"""
set -e
bed_run=$1 ipcdir=$2 dropdir=$3 driver_dir=$4
shift 4
run=${ipcdir%/*}
mount -t tmpfs -o mode=0755 vorodor-pcsc "$run"
mkdir -p "$ipcdir" "$run/vpcd-driver"
mount --bind "$bed_run" "$ipcdir"
case "$driver_dir/" in
  "$dropdir"/?*)
    mount --bind "$driver_dir" "$run/vpcd-driver"
    mount -t tmpfs -o mode=0755 vorodor-pcsc "$dropdir"
    mkdir -p "$driver_dir"
    mount --bind "$run/vpcd-driver" "$driver_dir" ;;
  *)
    mount -t tmpfs -o mode=0755 vorodor-pcsc "$dropdir" ;;
esac
exec "$@"
"""


class Unavailable(Exception):
    """The bed cannot run on this machine; the text says why (tests skip with it)."""


class ReadersMissing(RuntimeError):
    """The daemon answered without the configured readers (their ports were taken meanwhile)."""


@cache
def pcscd_paths():
    """(pcscd, its socket folder, its USB driver folder) as the installed daemon reports them."""
    pcscd = shutil.which("pcscd") or shutil.which("pcscd", path="/usr/sbin:/sbin")
    if pcscd is None:
        raise Unavailable("pcscd is not installed (scripts/setup.sh installs it)")
    features = subprocess.run([pcscd, "--version"], capture_output=True, text=True, timeout=5).stdout
    found = dict(re.findall(r"\b(ipcdir|usbdropdir)=(\S+)", features))
    if set(found) != {"ipcdir", "usbdropdir"}:
        raise Unavailable(f"cannot tell pcscd's folders from its --version text: {features!r}")
    return pcscd, Path(found["ipcdir"]), Path(found["usbdropdir"])


@cache
def vpcd_driver():
    """The virtual reader driver shipped by vsmartcard-vpcd."""
    listing = subprocess.run(["dpkg-query", "-L", "vsmartcard-vpcd"], capture_output=True, text=True, timeout=5)
    drivers = sorted(Path(line) for line in listing.stdout.splitlines() if re.search(r"/libifdvpcd\.so", line))
    real = [path for path in drivers if path.is_file() and not path.is_symlink()]
    if listing.returncode != 0 or not real:
        raise Unavailable("vsmartcard-vpcd's driver is not installed (scripts/setup.sh installs it)")
    return real[0]


@cache
def namespace_command():
    """The unshare command line for a private mount namespace, or None when this process cannot have one."""
    command = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        command[1:1] = ["--map-root-user"]
    _, ipcdir, _ = pcscd_paths()
    try:
        probe = subprocess.run(command + ["mount", "-t", "tmpfs", "vorodor-pcsc-probe", str(ipcdir.parent)],
                               capture_output=True, timeout=5)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return command if probe.returncode == 0 else None


@cache
def client_socket():
    """The socket path this process's clients use (PCSCLITE_CSOCK_NAME), the same for every daemon it
    starts: pcsc-lite's client library reads the variable only once. Setting it here also keeps every
    client started from this process away from a system pcscd."""
    if namespace_command() is not None:
        base = Path(tempfile.mkdtemp(prefix="vorodor-pcsc-", dir=_short_temp_dir()))
        atexit.register(shutil.rmtree, base, True)
        (base / "run").mkdir()
        path = base / "run" / SOCKET_NAME
    else:
        path = pcscd_paths()[1] / SOCKET_NAME
    os.environ["PCSCLITE_CSOCK_NAME"] = str(path)
    return path


def _short_temp_dir():
    # A Unix socket path has room for 107 bytes.
    temp = tempfile.gettempdir()
    return temp if len(temp) < 60 else "/tmp"


def reader_config(friendly_name, port, driver):
    """A reader.conf entry for the virtual reader listening on `port` (and port + 1 for its second slot)."""
    return (f'FRIENDLYNAME "{friendly_name}"\n'
            f"DEVICENAME   /dev/null:{port}\n"
            f"LIBPATH      {driver}\n"
            f"CHANNELID    {port}\n")


class PcscDaemon:
    """One pcscd with one virtual reader of two slots on `port` and `port + 1`."""

    def __init__(self, state_dir, friendly_name, port):
        self.state_dir = Path(state_dir)
        self.config_dir = self.state_dir / "reader.conf.d"
        self.log_path = self.state_dir / "pcscd.log"
        self.port = port
        # pcscd names a reader "<friendly name> <reader index> <slot>".
        self.reader_names = [f"{friendly_name} 00 00", f"{friendly_name} 00 01"]
        self.socket = client_socket()
        self._friendly_name = friendly_name
        self._proc = None
        self._made_ipcdir = False

    @property
    def pid(self):
        return self._proc.pid if self._proc else None

    def start(self, timeout=5):
        """Starts the daemon and waits until it lists both slots; raises Unavailable, ReadersMissing or
        RuntimeError (with the daemon's log). The daemon ends if the calling thread ends: start it from
        one that outlives it (the main thread)."""
        if _running:
            raise RuntimeError("this process already runs a pcscd; stop it first")
        pcscd, ipcdir, dropdir = pcscd_paths()
        driver = vpcd_driver()
        self.config_dir.mkdir(parents=True, exist_ok=True)
        (self.config_dir / "vorodor-vpcd").write_text(reader_config(self._friendly_name, self.port, driver))
        daemon = [pcscd, "--foreground", "--config", str(self.config_dir), "--info", "--apdu"]
        isolation = namespace_command()
        if isolation is not None:
            for stale in self.socket.parent.iterdir():  # left behind by a daemon that was killed
                stale.unlink()
            command = isolation + ["sh", "-c", _NAMESPACE_SCRIPT, "sh", str(self.socket.parent), str(ipcdir),
                                   str(dropdir), str(driver.parent)] + daemon
        else:
            self._claim_system_folder(ipcdir)
            command = daemon
        env = {k: v for k, v in os.environ.items() if k not in _DAEMON_ENV_DROPPED}
        with open(self.log_path, "ab") as log:
            # The daemon dies with the thread that started it, even if the test process is killed.
            self._proc = subprocess.Popen(["setpriv", "--pdeathsig", "TERM"] + command, env=env,
                                          stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        _running.append(self)
        try:
            self._wait_ready(timeout, foreign_readers_possible=isolation is None)
        except BaseException:
            self.stop()
            raise

    def stop(self, timeout=5):
        """Stops the daemon (SIGTERM, then SIGKILL past the time-out) and waits for it."""
        if self._proc is None:
            return
        if self._proc.poll() is None:
            self._proc.send_signal(signal.SIGTERM)
            try:
                self._proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait(timeout)
        self._proc = None
        _running.remove(self)
        if self._made_ipcdir:
            shutil.rmtree(pcscd_paths()[1], ignore_errors=True)
            self._made_ipcdir = False

    def log_text(self):
        return self.log_path.read_text(errors="replace") if self.log_path.exists() else ""

    def _claim_system_folder(self, ipcdir):
        if (ipcdir / SOCKET_NAME).exists():
            raise Unavailable(f"{ipcdir / SOCKET_NAME} exists (another pcscd or its socket unit) and this "
                              "process cannot make a private mount namespace")
        if not os.access(ipcdir if ipcdir.exists() else ipcdir.parent, os.W_OK):
            raise Unavailable(f"{ipcdir} is not writable and this process cannot make a private mount namespace")
        self._made_ipcdir = not ipcdir.exists()

    def _wait_ready(self, timeout, foreign_readers_possible):
        # A client call blocks while the daemon hangs: past the time-out the daemon is killed, which ends
        # such a call too.
        watchdog = threading.Timer(timeout, self._proc.kill)
        watchdog.start()
        try:
            readers = self._first_answer()
        finally:
            watchdog.cancel()
        if self._proc.poll() is not None:
            raise RuntimeError(f"pcscd did not get ready within {timeout} s (exit code {self._proc.returncode}):\n"
                               f"{self.log_text()[-3000:]}")
        # The daemon answers only once it has set up every configured reader.
        if not set(self.reader_names) <= set(readers):
            raise ReadersMissing(f"pcscd lists {readers}, not {self.reader_names}:\n{self.log_text()[-3000:]}")
        if foreign_readers_possible and len(readers) > len(self.reader_names):
            raise Unavailable(f"pcscd also sees readers attached to this machine ({readers}) and this "
                              "process cannot make a private mount namespace to hide them")

    def _first_answer(self):
        """The daemon's reader list as soon as it answers; None if it exits first."""
        while self._proc.poll() is None:
            try:
                return client.list_readers()
            except ConnectionError:
                time.sleep(_POLL_SECONDS)
        return None
