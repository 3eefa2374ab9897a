"""CPU cards on the emulator's TD and LX readers through the running service, and a page that keeps
keys: it answers the service's key-provider requests (imp 0) with its own DES arithmetic from
python3-cryptography, never the service's."""
import json

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from memory_card_readers import CardReader

CPU_READER_KINDS = ("td", "lx")
CPU_UID = "11223344"
ATS = "0578807002"
# The emulator's preset purse card: DF 1001 and every key of it.
PRESET_KEY = bytes.fromhex("00112233445566778899AABBCCDDEEFF")
PRESET_AID = b"VORODOR.EDEP".hex().upper()
SUCCESS = 0x0090          # 90 00 as SW1 + 256 * SW2
LOCAL_FAILURE = 0x866A    # 6A 86
NO_ANSWER = 0xFFFF


def sw(sw1, sw2):
    return sw1 + 256 * sw2


def ecb(key, data, encrypt=True):
    key = bytes(key)
    if len(key) == 8:
        key = key * 2
    engine = Cipher(algorithms.TripleDES(key), modes.ECB())
    op = engine.encryptor() if encrypt else engine.decryptor()
    return op.update(bytes(data)) + op.finalize()


def card_mac(key, data, iv=bytes(8)):
    """ISO/IEC 9797-1 padding method 2, MAC algorithm 1 (8-byte key) or 3 (16-byte key)."""
    key = bytes(key)
    data = bytes(data) + b"\x80"
    data += bytes(-len(data) % 8)
    chain = bytes(iv)
    for i in range(0, len(data), 8):
        block = bytes(a ^ b for a, b in zip(chain, data[i:i + 8]))
        chain = ecb(key[:8], block)
    if len(key) == 16:
        chain = ecb(key[8:], chain, encrypt=False)
        chain = ecb(key[:8], chain)
    return chain


def fold(key):
    key = bytes(key)
    return bytes(a ^ b for a, b in zip(key[:8], key[8:])) if len(key) == 16 else key


class PageKeyProvider:
    """Keys kept by the page under names; a request names its key by `param` (the key text's bytes)."""

    def __init__(self, keys):
        self.keys = {name.encode().hex().upper(): bytes(value) for name, value in keys.items()}
        self.requests = []
        self.misbehave = None  # None, "silent" or "empty"

    def answer(self, request):
        self.requests.append(request)
        if self.misbehave == "silent":
            return None
        if self.misbehave == "empty":
            return {"imp": 0, "ack": request["ack"], "retval": SUCCESS, "data": ""}
        key = self.keys[request["param"]]
        data = bytes.fromhex(request["data"])
        iv = bytes.fromhex(request["iv"]) if request["iv"] else bytes(8)
        kind = request["type"]
        if kind == 0:
            result = ecb(key, data)
        elif kind == 1:
            result = ecb(key, data, encrypt=False)
        elif kind == 2:
            result = card_mac(key, data, iv)
        else:
            result = card_mac(fold(key), data, iv)
        return {"imp": 0, "ack": request["ack"], "retval": SUCCESS, "data": result.hex().upper()}


class CpuReader(CardReader):
    """A reader of a CPU-card scenario whose page may keep keys: `call` answers provider requests met
    on the way to the reply and keeps any other reply that overtakes it."""

    def __init__(self, kind, scenario, make_service, tmp_path, provider=None):
        self.provider = provider
        self.early = {}
        self.order = []
        super().__init__(kind, scenario, make_service, tmp_path)

    def receive(self, ack, timeout=None):
        if ack in self.early:
            return self.early.pop(ack)
        while True:
            frame = self.client.recv(timeout)
            if "imp" in frame:
                answer = self.provider.answer(frame) if self.provider else None
                if answer is not None:
                    self.client.send(answer)
                continue
            self.order.append(frame["ack"])
            if frame["ack"] == ack:
                return frame
            self.early[frame["ack"]] = frame

    def send(self, code, ack=None, **fields):
        fields.setdefault("rfIdx", 0)
        ack = ack or str(code)
        self.client.send({"ack": ack, "code": code, **fields})
        return ack

    def call(self, code, ack=None, timeout=None, **fields):
        return self.receive(self.send(code, ack=ack, **fields), timeout)

    def activate(self, uid=CPU_UID):
        assert self.ok(300, uid=uid)["retval"] is True


def cpu_card(purse=None, uid=CPU_UID, ats=ATS, **extra):
    card = {"type": "cpu", "uid": uid, "ats": ats, **extra}
    if purse is not None:
        card["purse"] = purse
    return {"cards": [card]}


def key(param, alg=2, provider=None):
    k = {"alg": alg, "param": param}
    if provider is not None:
        k["provider"] = provider
    return k


def page_key(name):
    """A key the page keeps: the request carries only its name."""
    return {"alg": 3, "param": name, "provider": True}


def safe(k, enc=False, mac=True):
    return {"enc": enc, "mac": mac, "key": k}
