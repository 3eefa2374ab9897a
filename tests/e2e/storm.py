"""Random traffic against a running service: several connections at once send valid commands with
random fields, malformed frames and wrong logins, reconnecting whenever the service closes them,
while one well-behaved session checks that every one of its replies arrives, in order.

Only commands that touch no device and no outside network are sent: reader slots are created and
queried but never opened, UDP channels bind to 127.0.0.1 and send only to a local sink.
Used by tests/e2e/test_storm.py (a few thousand commands) and bench/storm/run_storm.py (longer).
"""
import asyncio
import json
import random
import socket
from dataclasses import dataclass, field

import websockets

USER, PASSWORD = "public", "Vulmir"
TLV_AREA = "03 0A D1 01 06 55 05 31 32 33 34 35 FE 00 00"
REPLY_TIMEOUT = 10

# What a frame must lead to: a reply with its ack, the connection's close, or either of the two.
REPLY, CLOSE, EITHER = "reply", "close", "either"


@dataclass
class StormResult:
    sent: int = 0
    replies: int = 0
    closes: int = 0
    connections: int = 0
    well_behaved_replies: int = 0
    faults: list = field(default_factory=list)


def random_value(rng, depth=0):
    """Any JSON value, skewed towards the edges: huge and negative numbers, fractions, odd text."""
    kinds = ["int", "neg", "big", "float", "str", "hex", "bool", "null"]
    if depth < 2:
        kinds += ["list", "object"]
    kind = rng.choice(kinds)
    if kind == "int":
        return rng.randint(0, 300)
    if kind == "neg":
        return -rng.randint(1, 2**31)
    if kind == "big":
        return rng.choice([2**32 + rng.randint(0, 9), 2**63 - 1, 2**64 - 1, -2**63])
    if kind == "float":
        return rng.choice([0.0, 1.5, -2.25, 1e300])
    if kind == "str":
        return "".join(rng.choice("aZ09 -{}'\"\\\u00e9\u4e2d\U0001f600") for _ in range(rng.randint(0, 12)))
    if kind == "hex":
        return " ".join(f"{rng.randint(0, 255):02X}" for _ in range(rng.randint(0, 40)))
    if kind == "bool":
        return rng.random() < 0.5
    if kind == "null":
        return None
    if kind == "list":
        return [random_value(rng, depth + 1) for _ in range(rng.randint(0, 4))]
    return {rng.choice(["type", "data", "tnf", "x", "key"]): random_value(rng, depth + 1)
            for _ in range(rng.randint(0, 3))}


def hex_bytes(rng, low=0, high=24):
    return "".join(f"{rng.randint(0, 255):02X}" for _ in range(rng.randint(low, high)))


class Traffic:
    """The frames of one connection; knows the connection's UDP sink and its last decoded TLVs."""

    def __init__(self, rng, sink_port):
        self.rng = rng
        self.sink_port = sink_port
        self.tlvs = [{"type": 3, "data": []}]
        self.count = 0

    def ack(self):
        self.count += 1
        return f"s{self.count}"

    # Plausible fields of the commands the storm may send, by code.
    def fields(self, code):
        r = self.rng
        slot = {"rfIdx": r.randint(0, 6)}
        udp = {"udpIdx": r.randint(0, 6)}
        table = {
            1: {}, 2: {}, 3: {},
            100: {**slot, "devType": r.randint(0, 6)},
            101: slot, 102: {**slot, "devType": r.choice([0, 1, 2, 3, 4, 5, 6, 255])},
            103: {**slot, "devType": r.randint(0, 6), "addr": r.choice(["", "/dev/null", "COM3"])},
            104: {**slot, "only": r.random() < 0.5}, 106: slot, 109: slot,
            113: {**slot, "enable": r.random() < 0.5, "limit": r.randint(-5, 5)},
            119: slot,
            207: {**slot, "reSelect": r.random() < 0.5, "sector": r.randint(0, 45), "pos": r.randint(0, 17),
                  "num": r.randint(0, 17), "pwd": hex_bytes(r, 5, 7), "keyB": r.random() < 0.5,
                  "fill": r.random() < 0.5},
            210: {**slot, "power": hex_bytes(r, 3, 5)},
            211: {**slot, "bitStr": r.choice(["000|000|000|001", "1101", random_value(r)])},
            1106: {**slot, "reSelect": r.random() < 0.5, "page": r.randint(0, 300), "num": r.randint(0, 300)},
            1114: {**slot, "page": r.randint(0, 255), "cfg": random_value(r)},
            1117: {**slot, "ver": r.choice([213, 214, 215, 216]), "lock": random_value(r)},
            300: {**slot, "uid": hex_bytes(r, 0, 12)},
            310: {**slot, "cpuId": r.randint(0, 2), "apdu": hex_bytes(r, 0, 40)},
            311: {**slot, "cpuId": r.randint(0, 2), "cla": r.randint(0, 300), "ins": r.randint(0, 300),
                  "p1": r.randint(0, 255), "p2": r.randint(0, 255), "le": r.randint(0, 300),
                  "lcData": hex_bytes(r, 0, 40), "incLe": r.random() < 0.5, "safe": self.safe()},
            801: {**slot, "cpuId": r.randint(0, 2), "fid": r.randint(0, 70000), "aid": hex_bytes(r, 0, 20)},
            1001: {**slot, "cpuId": r.randint(0, 2), "id": r.randint(0, 300), "key": self.key(),
                   "pin": hex_bytes(r, 0, 8)},
            400: {"sw": r.randint(0, 65535)},
            405: {"uid": hex_bytes(r, 4, 4), "type": r.randint(0, 3), "data": {"key": hex_bytes(r, 6, 6)}},
            406: {"uid": hex_bytes(r, 4, 8), "type": r.randint(0, 3), "data": {"sysKey": hex_bytes(r, 16, 16)}},
            407: {"data": r.choice([TLV_AREA, hex_bytes(r, 0, 40)]), "strict": r.random() < 0.5},
            408: {"tlvs": self.tlvs},
            700: {**udp, "addr": r.choice(["127.0.0.1", "::1", "bad", "127.0.0.1%x"]), "port": 0,
                  "broadcast": r.random() < 0.3},
            701: udp,
            702: {**udp, "addr": "127.0.0.1", "port": self.sink_port, "data": hex_bytes(r, 0, 64)},
            703: {**udp, "keyStr": "".join(r.choice("abcdef0123456789") for _ in range(r.choice([16, 32])))},
            705: {**udp, "idx": r.randint(0, 3), "ttl": r.randint(-1, 300), "loop": r.random() < 0.5},
            706: {**udp, "idx": r.randint(0, 3)},
        }
        return table.get(code)

    def key(self):
        """A key object as a page sends it, or something else in its place."""
        r = self.rng
        if r.random() < 0.3:
            return random_value(r)
        return {"alg": r.randint(0, 3), "param": hex_bytes(r, 0, 20), "provider": r.random() < 0.2}

    def safe(self):
        r = self.rng
        if r.random() < 0.3:
            return random_value(r)
        return {"enc": r.random() < 0.5, "mac": r.random() < 0.5, "key": self.key()}

    def codes(self):
        return [1, 3, 100, 101, 102, 103, 104, 106, 109, 113, 119, 207, 210, 211, 300, 310, 311, 801, 1001,
                1106, 1114, 1117, 400, 405, 406,
                407, 407, 408, 408, 700, 700, 701, 702, 702, 703, 705, 706]

    def next_frame(self, logged_in):
        """(payload, is_text, ack or None, expectation)."""
        r = self.rng
        roll = r.random()
        ack = self.ack()
        if roll < 0.08:
            return self.malformed(ack)
        if roll < 0.12:
            password = PASSWORD if r.random() < 0.5 else r.choice(["", "vulmir", PASSWORD + " "])
            message = {"ack": ack, "code": 0, "user": USER, "pass": password}
            # The fifth wrong login of a connection closes it.
            return json.dumps(message), True, ack, REPLY if password == PASSWORD else EITHER
        if roll < 0.17:
            code = r.choice([4, 99, 199, 299, 399, 409, 799, 1199, -1, 2**31, -2**31 - 5])
            return json.dumps({"ack": ack, "code": code, "x": random_value(r)}), True, ack, REPLY
        code = r.choice(self.codes())
        message = {"ack": ack, "code": code, **self.fields(code)}
        expectation = EITHER
        if roll < 0.35:
            # Random values in place of some fields, and fields nobody asked for.
            for key in list(message)[2:]:
                if r.random() < 0.5:
                    message[key] = random_value(r)
            message[r.choice(["extra", "data", "rfIdx", "udpIdx"])] = random_value(r)
        elif code in (1, 3, 400, 407, 408, 700, 701, 702):
            expectation = REPLY
        if not logged_in:
            expectation = REPLY  # the login gate answers whatever the fields
        return json.dumps(message, ensure_ascii=r.random() < 0.5), True, ack, expectation

    def malformed(self, ack):
        r = self.rng
        choice = r.randrange(9)
        if choice == 0:
            return json.dumps({"ack": ack, "code": 1}).encode(), False, None, CLOSE  # binary frame
        frames = [
            "not json",
            '{"ack": "%s", "code": 1' % ack,                 # cut short
            json.dumps({"code": 1}),                           # no ack
            json.dumps({"ack": ack}),                          # no code
            json.dumps({"ack": ack, "code": "1"}),
            json.dumps({"ack": ack, "code": 1.0}),
            json.dumps({"ack": ack, "code": 1, "imp": r.randint(1, 9)}),
            "[" * 2000 + "]" * 2000,                            # deep, and not an object
        ]
        return frames[choice - 1], True, None, CLOSE


def is_login(payload):
    try:
        return json.loads(payload).get("code") == 0
    except (ValueError, AttributeError, TypeError):
        return False


async def await_reply(conn):
    """The next frame that is no event (UDP datagrams may arrive in between). Raises ConnectionClosed."""
    while True:
        text = await asyncio.wait_for(conn.recv(), REPLY_TIMEOUT)
        message = json.loads(text)
        if "evt" in message and "ack" not in message:
            continue
        return message


async def connection_worker(port, rng, budget, result):
    sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sink.bind(("127.0.0.1", 0))
    traffic = Traffic(rng, sink.getsockname()[1])
    try:
        while budget[0] > 0:
            conn = await websockets.connect(f"ws://127.0.0.1:{port}/", max_size=None, open_timeout=10)
            result.connections += 1
            logged_in = False
            wrong_logins = 0
            try:
                while budget[0] > 0:
                    budget[0] -= 1
                    if not logged_in and rng.random() < 0.8:
                        payload, is_text, ack, expectation = (
                            json.dumps({"ack": "in", "code": 0, "user": USER, "pass": PASSWORD}), True, "in", REPLY)
                    else:
                        payload, is_text, ack, expectation = traffic.next_frame(logged_in)
                    try:
                        # A reply may have been the last frame (the fifth wrong login): the send fails then.
                        await conn.send(payload)
                        result.sent += 1
                        reply = await await_reply(conn)
                    except websockets.ConnectionClosed:
                        result.closes += 1
                        if expectation == REPLY:
                            result.faults.append(f"closed instead of answering {payload[:200]!r}")
                        break
                    result.replies += 1
                    if expectation == CLOSE:
                        result.faults.append(f"answered {reply} to {payload[:200]!r}")
                        break
                    if reply.get("ack") != ack or not isinstance(reply.get("err"), int):
                        result.faults.append(f"reply {reply} does not match {payload[:200]!r}")
                    if is_login(payload):
                        logged_in = logged_in or reply.get("err") == 0
                        wrong_logins += reply.get("err") == 101
                        if wrong_logins == 5:
                            # The service closes the connection after the fifth wrong login.
                            await asyncio.wait_for(conn.wait_closed(), REPLY_TIMEOUT)
                            result.closes += 1
                            break
                    if reply.get("tlvs"):
                        traffic.tlvs = reply["tlvs"]
            except asyncio.TimeoutError:
                result.faults.append(f"no answer within {REPLY_TIMEOUT} s to {payload[:200]!r}")
            finally:
                await conn.close()
    finally:
        sink.close()


async def well_behaved(port, stop, result):
    """One session that only sends what the protocol asks; every reply must come, in order."""
    async with websockets.connect(f"ws://127.0.0.1:{port}/", max_size=None, open_timeout=10) as conn:
        await conn.send(json.dumps({"ack": "login", "code": 0, "user": USER, "pass": PASSWORD}))
        if json.loads(await asyncio.wait_for(conn.recv(), REPLY_TIMEOUT))["err"] != 0:
            result.faults.append("the well-behaved session could not log in")
            return
        number = 0
        while not stop.is_set():
            number += 1
            await conn.send(json.dumps({"ack": f"wb{number}", "code": 4}))
            reply = json.loads(await asyncio.wait_for(conn.recv(), REPLY_TIMEOUT))
            if reply != {"ack": f"wb{number}", "err": 103, "msg": "命令码不可用!"}:
                result.faults.append(f"well-behaved request {number} got {reply}")
                return
            result.well_behaved_replies += 1


async def storm(port, commands, connections=6, seed=0):
    """Sends `commands` frames over `connections` parallel connections; the StormResult."""
    result = StormResult()
    rng = random.Random(seed)
    budget = [commands]
    stop = asyncio.Event()
    guard = asyncio.create_task(well_behaved(port, stop, result))
    await asyncio.gather(*(connection_worker(port, random.Random(rng.random()), budget, result)
                           for _ in range(connections)))
    stop.set()
    await guard
    return result
