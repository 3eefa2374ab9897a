"""The command catalogue web/commands.json: its shape, its completeness, and the pages generated from it."""
import importlib.util
import json
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
CATALOGUE = json.loads((REPO / "web" / "commands.json").read_text(encoding="utf-8"))

spec = importlib.util.spec_from_file_location("gen_commands_doc", REPO / "scripts" / "gen_commands_doc.py")
gen = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gen)

# Every command code the service's groups define, by group.
CODES = {
    "session": range(0, 4),
    "reader": [*range(100, 118), 119, 120],
    "mifare": range(200, 212),
    "cpu": range(300, 312),
    "tools": [400, 405, 406, 407, 408],
    "idcard": range(401, 405),
    "iso15693": range(500, 515),
    "icodesli": range(600, 613),
    "udp": range(700, 707),
    "cos7816": range(800, 810),
    "fmcos": range(900, 905),
    "pboc": range(1000, 1011),
    "pagetag": range(1100, 1120),
}
TYPES = {"string", "integer", "unsigned", "boolean", "object", "array", "any"}
FORMATS = {"hex", "digits"}
EXAMPLE_TYPES = {"string": str, "boolean": bool, "array": list, "object": dict}
FIELD_KEYS = {"name", "type", "format", "required", "default", "bytes", "maxBytes", "min", "max", "enum", "enumRef",
              "fields", "ref", "items", "example", "desc", "missingError", "requiredWhen", "secret", "kind", "radix"}


def test_generated_pages_are_current():
    pages = gen.render(CATALOGUE)
    for name, path in gen.PAGES.items():
        assert path.read_text(encoding="utf-8") == pages[name], f"{path.name} is stale: run scripts/gen_commands_doc.py"


def test_every_command_code_has_one_entry_in_its_group():
    by_code = {}
    for command in CATALOGUE["commands"]:
        assert command["code"] not in by_code, f"code {command['code']} twice"
        by_code[command["code"]] = command["group"]
    expected = {code: group for group, codes in CODES.items() for code in codes}
    assert by_code == expected


def test_codes_lie_in_their_groups_ranges():
    groups = {g["id"]: g for g in CATALOGUE["groups"]}
    for command in CATALOGUE["commands"]:
        ranges = groups[command["group"]]["codes"]
        assert any(a <= command["code"] <= b for a, b in ranges), command["code"]


def all_fields():
    """(where, field) for every field of the catalogue, nested ones included."""
    def walk(where, fields):
        for field in fields:
            yield where, field
            yield from walk(f"{where}.{field['name']}", field.get("fields", []))

    yield from walk("envelope", CATALOGUE["envelope"]["request"] + CATALOGUE["envelope"]["reply"])
    for group in CATALOGUE["groups"]:
        yield from walk(group["id"], group.get("common", []))
    for command in CATALOGUE["commands"]:
        yield from walk(str(command["code"]), command["request"] + command["reply"])
    for event in CATALOGUE["events"]:
        yield from walk(f"evt {event['evt']}", event["fields"])
    yield from walk("keyProvider", CATALOGUE["keyProvider"]["request"] + CATALOGUE["keyProvider"]["answer"])
    for name, obj in CATALOGUE["objects"].items():
        yield from walk(name, obj.get("fields", []))


def field_problems(field):
    problems = []
    if not set(field) <= FIELD_KEYS:
        problems.append(f"unknown keys {sorted(set(field) - FIELD_KEYS)}")
    if field["type"] not in TYPES or field.get("format", "hex") not in FORMATS:
        problems.append(f"type {field['type']} {field.get('format', '')}")
    if not isinstance(field.get("required", False), bool):
        problems.append("required is not a boolean")
    refs = [field.get("ref"), field.get("items", {}).get("ref")]
    if any(r is not None and r not in CATALOGUE["objects"] for r in refs):
        problems.append(f"unknown object {refs}")
    if field.get("enumRef") is not None and field["enumRef"] not in CATALOGUE["enums"]:
        problems.append(f"unknown enum {field['enumRef']}")
    if field.get("kind") is not None and field["kind"] not in {k["id"] for k in CATALOGUE["retvalKinds"]}:
        problems.append(f"unknown retval kind {field['kind']}")
    if "example" in field:
        example = field["example"]
        if field["type"] in ("integer", "unsigned"):
            if not isinstance(example, int) or isinstance(example, bool) or (field["type"] == "unsigned" and example < 0):
                problems.append(f"example {example!r} is not {field['type']}")
        elif field["type"] in EXAMPLE_TYPES and not isinstance(example, EXAMPLE_TYPES[field["type"]]):
            problems.append(f"example {example!r} is not {field['type']}")
    return problems


def test_fields_are_well_formed():
    problems = [f"{where}.{field['name']}: {p}" for where, field in all_fields() for p in field_problems(field)]
    assert problems == []


def test_reader_types_and_error_codes_are_known():
    types = {t["value"] for t in CATALOGUE["deviceTypes"]}
    errors = {e["err"] for e in CATALOGUE["errors"]}
    assert errors == {0, None, *range(100, 115)}
    holders = CATALOGUE["groups"] + CATALOGUE["commands"]
    for holder in holders:
        assert set(holder.get("readers", {}).get("types", [])) <= types
        for error in holder.get("errors", []):
            assert error["err"] in errors
