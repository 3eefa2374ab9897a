"""The certificate of --make-cert in headless Chromium: trusted through the HOME it was made in, refused
with a fresh HOME."""
import datetime
import ipaddress
import os
import shutil
import ssl
import subprocess
from pathlib import Path

import pytest
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

from test_make_cert import User

HERE = Path(__file__).resolve().parent
USER, PASSWORD = "desk", "Tesmuri"


@pytest.fixture
def service(tmp_path):
    user = User(tmp_path / "made")
    user.write_config(f"[login]\nuser={USER}\npass={PASSWORD}\n")
    made = user.run("--make-cert")
    assert made.returncode == 0, made.stdout
    started = user.service().start()
    started.home = user.home
    yield started
    started.stop()


def browse(service, home, expect):
    assert (HERE / "node_modules" / "playwright-core").is_dir(), "run: npm ci --prefix tests/browser"
    assert shutil.which("chromium"), "no chromium on PATH: scripts/setup.sh installs it"
    env = dict(os.environ, HOME=str(home), PAGE_URL=f"https://127.0.0.1:{service.port}/",
               WS_URL=f"wss://127.0.0.1:{service.port}/", LOGIN_USER=USER, LOGIN_PASS=PASSWORD, EXPECT=expect)
    run = subprocess.run(["node", str(HERE / "trusted_certificate.mjs")], env=env, capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 0, f"{run.stdout}\n{run.stderr}"
    return run.stdout


def test_chromium_trusts_the_service_through_the_users_nss_database(service, tmp_path):
    assert "trusted: https page and wss login" in browse(service, service.home, "trusted")
    fresh = tmp_path / "fresh-home"
    fresh.mkdir()
    assert "refused: https page and wss" in browse(service, fresh, "ERR_CERT_AUTHORITY_INVALID")



def sign_with_the_authority(ssl_dir, names):
    """Replaces the service's certificate by one the generated authority signs for `names`."""
    ca = x509.load_pem_x509_certificate((ssl_dir / "cacert.pem").read_bytes())
    ca_key = serialization.load_pem_private_key((ssl_dir / "ca.key").read_bytes(), None)
    key = serialization.load_pem_private_key((ssl_dir / "host.key").read_bytes(), None)
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")]))
            .issuer_name(ca.subject).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(minutes=1)).not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .sign(ca_key, hashes.SHA256()))
    (ssl_dir / "host.crt").write_bytes(cert.public_bytes(serialization.Encoding.PEM))


@pytest.mark.parametrize("extra_name, expect", [
    (x509.DNSName("localhost"), "trusted"),                        # within the authority's names
    (x509.DNSName("cards.example.com"), "ERR_CERT_INVALID"),       # outside them
])
def test_chromium_holds_the_authority_to_its_name_constraints(service, extra_name, expect):
    """The authority is trusted and the address matches, but a certificate it signs for a name outside
    its constraints is refused."""
    sign_with_the_authority(service.run_dir / "ssl", [x509.IPAddress(ipaddress.ip_address("127.0.0.1")), extra_name])
    service.stop()
    # The readiness check does not verify (Python's TLS library honours the constraints too); the
    # browser decides.
    service.client_tls = ssl.create_default_context()
    service.client_tls.check_hostname = False
    service.client_tls.verify_mode = ssl.CERT_NONE
    service.start()
    out = browse(service, service.home, expect)
    assert ("trusted: " if expect == "trusted" else f"refused: https page and wss ({expect})") in out
