"""UDP channels through the running service: a datagram out and back, in the clear and AES-encrypted."""
import socket

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

KEY = b"0123456789abcdef"
IV = b"FEDCBA9876543210"


def peer_socket():
    peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    peer.bind(("127.0.0.1", 0))
    peer.settimeout(3)
    return peer


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def aes_cbc(data, encrypt):
    cipher = Cipher(algorithms.AES(KEY), modes.CBC(IV))
    if encrypt:
        padder = padding.PKCS7(128).padder()
        e = cipher.encryptor()
        return e.update(padder.update(data) + padder.finalize()) + e.finalize()
    d = cipher.decryptor()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(d.update(data) + d.finalize()) + unpadder.finalize()


def test_udp_round_trip_plain_and_encrypted(session):
    port = free_udp_port()
    opened = session.call({"ack": "o", "code": 700, "udpIdx": 0, "addr": "127.0.0.1", "port": port,
                           "broadcast": False})
    assert (opened["ack"], opened["err"], opened["retval"]) == ("o", 0, True)

    with peer_socket() as peer:
        # Page to peer: the hex text of 702 becomes the datagram's bytes.
        sent = session.call({"ack": "s", "code": 702, "udpIdx": 0, "addr": "127.0.0.1",
                             "port": peer.getsockname()[1], "data": "0A FF"})
        assert (sent["err"], sent["retval"]) == (0, 2)
        data, source = peer.recvfrom(100)
        assert data == b"\x0a\xff"
        assert source[1] == port

        # Peer to page: an unsolicited event.
        peer.sendto(b"\x01\x02\x03", ("127.0.0.1", port))
        event = session.recv()
        assert event == {"evt": 700, "data": "010203", "host": f"127.0.0.1:{peer.getsockname()[1]}"}

        keyed = session.call({"ack": "k", "code": 703, "udpIdx": 0, "keyStr": (KEY + IV).decode()})
        assert (keyed["err"], keyed["retval"]) == (0, True)

        sent = session.call({"ack": "s2", "code": 702, "udpIdx": 0, "addr": "127.0.0.1",
                             "port": peer.getsockname()[1], "data": "010203"})
        assert (sent["err"], sent["retval"]) == (0, 16)
        data, _ = peer.recvfrom(100)
        assert data == aes_cbc(b"\x01\x02\x03", True)

        peer.sendto(aes_cbc(b"secret", True), ("127.0.0.1", port))
        event = session.recv()
        assert event["evt"] == 700 and bytes.fromhex(event["data"]) == b"secret"

    closed = session.call({"ack": "c", "code": 701, "udpIdx": 0})
    assert closed == {"ack": "c", "err": 0, "msg": "完成"}
    after = session.call({"ack": "a", "code": 702, "udpIdx": 0, "addr": "127.0.0.1", "port": port, "data": ""})
    assert after["err"] == 111
