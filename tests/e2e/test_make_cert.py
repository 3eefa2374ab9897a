"""--make-cert and --remove-cert in a private HOME: the local authority, the service's certificate, the
configuration, the trust entries in the NSS databases, and the service answering clients that trust
only that authority."""
import datetime
import ipaddress
import os
import sqlite3
import ssl
import stat
import subprocess
import time
from pathlib import Path

import pytest
from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

from vorodor_service import BINARY, HttpsToLoopback, Service

LOGIN = "[login]\nuser=desk\npass=Tesmuri\n"
NICKNAME_PREFIX = "vorodor local authority"
LOOPBACK = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
            x509.IPAddress(ipaddress.ip_address("::1"))]


class User:
    """A private HOME and run directory, and vorodor run in them."""

    def __init__(self, root):
        self.home = root / "home"
        self.home.mkdir(parents=True)
        self.data_home = root / "xdg"
        self.run_dir = self.data_home / "kelmora" / "vorodor"
        self.config = self.run_dir / "etc" / "vorodor.conf"
        self.ssl = self.run_dir / "ssl"
        self.nssdb = self.home / ".pki" / "nssdb"
        self.env = dict(os.environ, HOME=str(self.home), XDG_DATA_HOME=str(self.data_home), VORODOR_BROWSER="true")

    def run(self, *args, env=None):
        return subprocess.run([str(BINARY), *args], env={**self.env, **(env or {})}, capture_output=True, text=True,
                              timeout=60)

    def write_config(self, text):
        self.config.parent.mkdir(parents=True, exist_ok=True)
        self.config.write_text(text)

    @property
    def ca_path(self):
        return self.ssl / "cacert.pem"

    def service(self, args=(), port=None):
        """A service in this user's run directory whose client verifies it against the generated
        authority alone, host name included."""
        service = Service(self.data_home, args=args, env={"HOME": str(self.home)}, port=port)
        service.client_tls = ssl.create_default_context(cafile=str(self.ca_path))
        assert service.client_tls.check_hostname and service.client_tls.verify_mode == ssl.CERT_REQUIRED
        return service

    def cert(self, name):
        return x509.load_pem_x509_certificate((self.ssl / name).read_bytes())

    def listed(self, db=None):
        """The nicknames in an NSS database."""
        result = subprocess.run(["certutil", "-L", "-d", f"sql:{db or self.nssdb}"], capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        # Below a four-line head, each line is a nickname (which may hold blanks) and its trust flags.
        return [line.rstrip().rsplit(None, 1)[0].rstrip() for line in result.stdout.splitlines()[4:] if line.strip()]


@pytest.fixture
def user(tmp_path):
    return User(tmp_path)


@pytest.fixture
def services():
    started = []
    yield started
    for s in started:
        s.stop()


def config_value(user, key):
    for line in user.config.read_text().splitlines():
        if line.startswith(key + "="):
            return line.split("=", 1)[1]
    return None


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*")) if Path(folder).exists() else []


def mode(path):
    return stat.S_IMODE(path.stat().st_mode)


def test_make_cert_then_https_and_wss_for_a_client_trusting_only_the_authority(user, services):
    user.write_config(LOGIN + "[server]\nworkerNum=3\nallowOrigins=https://cards.example.com\n")
    made = user.run("--make-cert")
    assert made.returncode == 0, made.stdout + made.stderr
    assert "Made the local certificate authority" in made.stdout
    assert f"Trusted by Chromium ({user.nssdb})." in made.stdout
    assert "sudo update-ca-certificates" in made.stdout
    assert "Once started, vorodor serves https://127.0.0.1:3080/ and wss://127.0.0.1:3080/" in made.stdout
    # Every other key kept.
    assert config_value(user, "tlsEnable") == "true"
    assert (config_value(user, "user"), config_value(user, "pass")) == ("desk", "Tesmuri")
    assert config_value(user, "workerNum") == "3"
    assert config_value(user, "allowOrigins") == "https://cards.example.com"
    assert files_under(user.ssl) == ["ca.key", "cacert.pem", "host.crt", "host.key"]
    assert (mode(user.ssl / "ca.key"), mode(user.ssl / "host.key"), mode(user.ssl)) == (0o600, 0o600, 0o700)
    # The NSS database was missing: made, owner-only, with the authority trusted for web sites.
    assert mode(user.nssdb) == 0o700
    nickname = user.cert("cacert.pem").subject.get_attributes_for_oid(NameOID.COMMON_NAME)[0].value
    assert user.listed() == [nickname]

    service = user.service()
    services.append(service)
    service.start()
    assert service.get("/ping") == (200, b"pong")
    assert service.status()["tlsEnable"] is True
    client = service.session("desk", "Tesmuri")  # over wss://127.0.0.1, verified
    client.close()
    # localhost by name, also verified.
    conn = HttpsToLoopback(service.port, service.client_tls, "localhost")
    conn.request("GET", "/ping", headers={"Host": "localhost"})
    assert conn.getresponse().read() == b"pong"
    conn.close()
    # A client trusting the system's store only does not get in.
    with pytest.raises(ssl.SSLCertVerificationError):
        HttpsToLoopback(service.port, ssl.create_default_context()).request("GET", "/ping")


@pytest.mark.parametrize("srv_host, extra", [
    ("", []),
    ("cards.local", [x509.DNSName("cards.local")]),
    ("192.168.7.9", [x509.IPAddress(ipaddress.ip_address("192.168.7.9"))]),
])
def test_certificate_extensions(user, srv_host, extra):
    user.write_config(f"[server]\nsrvHost={srv_host}\n")
    assert user.run("--make-cert").returncode == 0
    ca, leaf = user.cert("cacert.pem"), user.cert("host.crt")

    assert ca.subject.get_attributes_for_oid(NameOID.COMMON_NAME)[0].value.startswith(NICKNAME_PREFIX)
    assert ca.issuer == ca.subject
    ext = ca.extensions
    bc = ext.get_extension_for_class(x509.BasicConstraints)
    assert bc.critical and bc.value.ca and bc.value.path_length == 0
    ku = ext.get_extension_for_class(x509.KeyUsage)
    assert ku.critical and ku.value.key_cert_sign and ku.value.crl_sign
    assert not (ku.value.digital_signature or ku.value.key_encipherment or ku.value.content_commitment)
    nc = ext.get_extension_for_class(x509.NameConstraints)
    assert nc.critical and nc.value.excluded_subtrees is None
    hosts = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_network("127.0.0.1/32")),
             x509.IPAddress(ipaddress.ip_network("::1/128"))]
    hosts += [x509.IPAddress(ipaddress.ip_network(e.value)) if isinstance(e, x509.IPAddress) else e for e in extra]
    assert list(nc.value.permitted_subtrees) == hosts
    assert isinstance(ca.public_key(), ec.EllipticCurvePublicKey) and ca.public_key().curve.name == "secp256r1"

    assert leaf.issuer == ca.subject
    ca.public_key().verify(leaf.signature, leaf.tbs_certificate_bytes, ec.ECDSA(leaf.signature_hash_algorithm))
    ext = leaf.extensions
    assert list(ext.get_extension_for_class(x509.SubjectAlternativeName).value) == LOOPBACK + extra
    assert list(ext.get_extension_for_class(x509.ExtendedKeyUsage).value) == [ExtendedKeyUsageOID.SERVER_AUTH]
    ku = ext.get_extension_for_class(x509.KeyUsage)
    assert ku.critical and ku.value.digital_signature and not (ku.value.key_cert_sign or ku.value.key_encipherment)
    assert not ext.get_extension_for_class(x509.BasicConstraints).value.ca
    assert ext.get_extension_for_class(x509.AuthorityKeyIdentifier).value.key_identifier == \
        ca.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest
    lifetime = leaf.not_valid_after - leaf.not_valid_before
    assert datetime.timedelta(days=390) < lifetime <= datetime.timedelta(days=397)
    assert leaf.not_valid_before <= datetime.datetime.utcnow() < leaf.not_valid_after
    assert leaf.not_valid_after <= ca.not_valid_after


def test_running_again_renews_the_certificate_and_keeps_the_authority_while_it_fits(user):
    firefox = user.home / ".mozilla" / "firefox" / "abcd.default-release"
    firefox.mkdir(parents=True)
    subprocess.run(["certutil", "-N", "-d", f"sql:{firefox}", "--empty-password"], check=True)
    assert user.run("--make-cert").returncode == 0
    ca_before, leaf_before = user.ca_path.read_bytes(), user.cert("host.crt")

    again = user.run("--make-cert")
    assert again.returncode == 0 and "Kept the local certificate authority" in again.stdout
    assert user.ca_path.read_bytes() == ca_before
    assert user.cert("host.crt").serial_number != leaf_before.serial_number
    assert "Trusted by Firefox profile abcd.default-release." in again.stdout
    nickname = user.listed()[0]
    assert user.listed(firefox) == [nickname]

    # Another srvHost: the old authority may not sign for it, so a new one replaces it everywhere.
    user.write_config(user.config.read_text().replace("srvHost=", "srvHost=cards.local"))
    renamed = user.run("--make-cert")
    assert renamed.returncode == 0 and "Made the local certificate authority" in renamed.stdout
    assert user.ca_path.read_bytes() != ca_before
    assert user.listed() == [nickname] and user.listed(firefox) == [nickname]
    new_ca = subprocess.run(["certutil", "-L", "-d", f"sql:{user.nssdb}", "-n", nickname, "-a"], capture_output=True,
                            text=True, check=True).stdout
    assert x509.load_pem_x509_certificate(new_ca.encode()) == user.cert("cacert.pem")

    removed = user.run("--remove-cert")
    assert removed.returncode == 0, removed.stdout
    assert user.listed() == [] and user.listed(firefox) == []
    assert config_value(user, "tlsEnable") == "false"
    assert config_value(user, "srvHost") == "cards.local"
    assert files_under(user.ssl) == []
    assert f"Removed '{nickname}' from Firefox profile abcd.default-release." in removed.stdout


def test_remove_cert_leaves_files_it_did_not_make(user):
    user.ssl.mkdir(parents=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", str(user.ssl / "host.key"), "-out", str(user.ssl / "host.crt"), "-days", "2",
                    "-subj", "/CN=by hand"], check=True, capture_output=True)
    user.write_config("[server]\ntlsEnable=true\n")
    removed = user.run("--remove-cert")
    assert removed.returncode == 0, removed.stdout
    assert f"Left {user.ssl / 'host.crt'}: it was not issued by the local authority." in removed.stdout
    assert files_under(user.ssl) == ["host.crt", "host.key"]
    assert config_value(user, "tlsEnable") == "false"


def test_a_running_service_is_restarted_only_when_asked(user, services):
    plain = Service(user.data_home, env={"HOME": str(user.home)})
    services.append(plain)
    plain.start()
    made = user.run("--make-cert")
    assert made.returncode == 0
    assert f"vorodor is running (pid {plain.proc.pid}) on its old settings: restart it (vorodor -s restart)" in made.stdout
    assert plain.get("/ping") == (200, b"pong")  # still plain HTTP, untouched
    assert plain.status()["tlsEnable"] is False

    # -s restart stops it and serves with the files in its place.
    restarted = user.service(args=["--make-cert", "-s", "restart"], port=plain.port)
    services.append(restarted)
    restarted.start(timeout=20)
    assert plain.proc.wait(timeout=10) == 0
    assert restarted.status()["tlsEnable"] is True
    restarted.session().close()


def hold_exclusive_lock(db):
    conn = sqlite3.connect(str(db / "cert9.db"), isolation_level=None)
    conn.execute("BEGIN EXCLUSIVE")
    return conn


def test_locked_nss_database_keeps_the_files_and_says_how_to_trust_by_hand(user):
    user.nssdb.mkdir(parents=True)
    subprocess.run(["certutil", "-N", "-d", f"sql:{user.nssdb}", "--empty-password"], check=True)
    lock = hold_exclusive_lock(user.nssdb)
    try:
        made = user.run("--make-cert")
    finally:
        lock.close()
    assert made.returncode == 2, made.stdout
    assert f"Not trusted by Chromium ({user.nssdb}): certutil: " in made.stdout
    assert "The files are in place and tlsEnable is set" in made.stdout
    assert files_under(user.ssl) == ["ca.key", "cacert.pem", "host.crt", "host.key"]
    assert config_value(user, "tlsEnable") == "true"
    assert user.listed() == []
    # The command it prints does the job once the database is free.
    by_hand = next(line for line in made.stdout.splitlines() if "To add it by hand:" in line).split(": ", 1)[1]
    subprocess.run(["sh", "-c", by_hand], check=True, capture_output=True)
    assert len(user.listed()) == 1


def test_without_certutil_the_files_are_made_and_the_message_says_what_to_install(user, tmp_path):
    no_tools = {"PATH": str(tmp_path / "empty-path")}
    made = user.run("--make-cert", env=no_tools)
    assert made.returncode == 2, made.stdout
    assert "certutil is not installed (Debian and Ubuntu: apt install libnss3-tools); install it, then run " \
           "vorodor --make-cert again." in made.stdout
    assert "To add it by hand: mkdir -p" in made.stdout  # the database is missing too
    assert files_under(user.ssl) == ["ca.key", "cacert.pem", "host.crt", "host.key"]
    assert config_value(user, "tlsEnable") == "true"

    assert user.run("--make-cert").returncode == 0  # with certutil: trusted now
    removed = user.run("--remove-cert", env=no_tools)
    assert removed.returncode == 2, removed.stdout
    assert "To remove it by hand: certutil -d" in removed.stdout
    assert files_under(user.ssl) == [] and config_value(user, "tlsEnable") == "false"


@pytest.mark.parametrize("config, blocker, text", [
    # The run directory cannot hold the ssl/ folder.
    ("", "ssl", "No certificate was made: cannot write {run}/ssl/ca.key: Not a directory."),
    # The key cannot be written: the authority's files, staged first, are not left behind either.
    ("[server]\nkeyFile=/proc/vorodor-none/host.key\n", None,
     "No certificate was made: cannot write /proc/vorodor-none/host.key: "),
    ("[server]\nsrvHost=cards local\n", None,
     "No certificate was made: srvHost 'cards local' is neither an IP address nor a host name"),
    ("[server]\nkeyFile=ssl/cacert.pem\n", None, "must be four different files"),
])
def test_nothing_is_written_when_the_certificate_cannot_be_made(user, config, blocker, text):
    user.write_config(config)
    before = user.config.read_text()
    if blocker:
        (user.run_dir / blocker).write_text("in the way")
    made = user.run("--make-cert")
    assert made.returncode == 255, made.stdout
    assert text.format(run=user.run_dir) in made.stdout
    assert user.config.read_text() == before
    assert not (user.run_dir / "ssl").is_dir() or files_under(user.ssl) == []
    assert [p.name for p in user.config.parent.iterdir()] == ["vorodor.conf"]  # no temporary left
    assert not (user.home / ".pki").exists()  # no store touched


@pytest.mark.parametrize("args, text", [
    (["--make-cert", "--remove-cert"], "--make-cert and --remove-cert cannot be used together"),
    (["--make-cert", "-s", "stop"], "--make-cert and --remove-cert go only with -s restart"),
    (["vorodor://start/?--make-cert"], "--make-cert and --remove-cert are not taken from a vorodor:// URL"),
])
def test_refused_combinations(user, args, text):
    result = user.run(*args)
    assert result.returncode == 255
    assert text in result.stdout
    assert not user.ssl.exists() and not (user.home / ".pki").exists()


def test_damaged_configuration_is_not_written_over(user):
    user.write_config("[server\ntlsEnable=false\n")
    result = user.run("--make-cert")
    assert result.returncode == 255
    assert "The configuration file cannot be used" in result.stdout
    assert user.config.read_text() == "[server\ntlsEnable=false\n"
    assert not user.ssl.exists()


def test_an_nss_database_that_cannot_be_made_keeps_the_files(user):
    (user.home / ".pki").write_text("in the way")
    made = user.run("--make-cert")
    assert made.returncode == 2, made.stdout
    assert f"Not trusted by Chromium ({user.nssdb}): {user.home / '.pki'} is not a folder" in made.stdout
    assert files_under(user.ssl) == ["ca.key", "cacert.pem", "host.crt", "host.key"]
    assert config_value(user, "tlsEnable") == "true"
