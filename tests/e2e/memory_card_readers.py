"""Memory cards on emulated readers through the running service: slot 0 of a logged-in session has a KS
reader (vorodor-sim on a pseudo-terminal, device type 2), a TD reader (the same, device type 5), an LX
reader (the preloaded USB stand-ins, device type 1) or the RL8000 desk reader (the RFID library's
stand-ins next to the program, device type 255) open over a field with a scenario's cards."""
import json

from test_readers import SIM, SIM_USB, SimReader

READER_KINDS = ("ks", "td", "lx")
# The readers whose control lines are acknowledged once applied, so a test can time a card's departure.
ACKNOWLEDGED_KINDS = ("ks", "td")
DEVICE_TYPES = {"ks": 2, "td": 5, "lx": 1, "rl8000": 255}
# The serial number of the desk reader the RFID library's stand-ins plug in.
RL8000_SERIAL = "RL8K0001"
TRANSPORT_KEY = "FFFFFFFFFFFF"


class CardReader:
    def __init__(self, kind, scenario, make_service, tmp_path):
        self.kind = kind
        path = tmp_path / f"scenario-{kind}.json"
        path.write_text(json.dumps(scenario))
        self.sim = None
        dev_type = DEVICE_TYPES[kind]
        if kind == "rl8000":
            self.service = make_service(env={"VORODOR_SIM_RFID_SERIAL": RL8000_SERIAL,
                                             "VORODOR_SIM_SCENARIO": str(path)})
        elif kind == "lx":
            assert SIM_USB.exists(), "build the vorodor-sim-usb target"
            self.service = make_service(env={"LD_PRELOAD": str(SIM_USB), "VORODOR_SIM_DEVICES": str(dev_type),
                                             "VORODOR_SIM_SCENARIO": str(path)})
        else:
            assert SIM.exists(), "build the vorodor-sim target"
            self.sim = SimReader(kind, path)
            self.service = make_service()
        self.client = self.service.session()
        self.ok(100, devType=dev_type)
        if self.sim:
            assert self.ok(103, devType=dev_type, addr=self.sim.path)["retval"] is True
        assert self.ok(105, open=True)["retval"] == 1

    @property
    def pv_family(self):
        """The PV-family readers see only the first cascade level of a longer UID."""
        return self.kind == "ks"

    @property
    def tag_commands(self):
        """Only the TD family carries the tag-specific page-tag commands."""
        return self.kind == "td"

    def call(self, code, **fields):
        fields.setdefault("rfIdx", 0)
        return self.client.call({"ack": str(code), "code": code, **fields})

    def ok(self, code, **fields):
        reply = self.call(code, **fields)
        assert reply["err"] == 0, reply
        return reply

    def control(self, line):
        assert self.sim, "only vorodor-sim acknowledges its control lines"
        self.sim.control(line)

    def close(self):
        self.client.close()
        if self.sim:
            self.sim.stop()


def card_reader_factory(kind, make_service, tmp_path):
    """A factory of CardReader of one kind; the fixture's finaliser closes them."""
    made = []

    def make(scenario):
        reader = CardReader(kind, scenario, make_service, tmp_path)
        made.append(reader)
        return reader

    return make, made
