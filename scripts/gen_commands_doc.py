#!/usr/bin/env python3
"""Writes docs/commands.md and docs/codes.md from the command catalogue web/commands.json.

Run it after every change to the catalogue; `--check` only compares and exits 1 when a page is stale.
"""
import argparse
import json
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
CATALOGUE = REPO / "web" / "commands.json"
PAGES = {"commands": REPO / "docs" / "commands.md", "codes": REPO / "docs" / "codes.md"}
TYPES_NOTE = ("Field types are JSON types: *unsigned* is an integer that is not negative, *integer* any integer "
              "(a number with a fraction is neither). Strings of format *hex* carry bytes as hexadecimal text: "
              "spaces, CR, LF, `{ } - , H h ' \"` and `0x` prefixes are skipped on input; replies write upper case "
              "without separators. A required field that is missing or of the wrong type makes the service close "
              "the connection without a reply, unless the field names the error it answers instead. Numbers that "
              "go into one command byte are taken as their low 8 bits.")
NOTICE = ("<!-- Generated from web/commands.json by scripts/gen_commands_doc.py: edit the catalogue and run "
          "the script, not this page. -->")


def cell(text):
    """Table cells keep their text on one line and their pipes escaped."""
    return str(text).replace("|", "\\|").replace("\n", " ")


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(cell(c) for c in row) + " |" for row in rows]
    return lines + [""]


def code_range(pairs):
    return ", ".join(str(a) if a == b else f"{a}..{b}" for a, b in pairs)


def object_anchor(name):
    return f"object-{name.lower()}"


def command_anchor(command):
    return f"code-{command['code']}"


class Catalogue:
    def __init__(self, data):
        self.data = data
        self.groups = {g["id"]: g for g in data["groups"]}
        self.objects = data["objects"]
        self.kinds = {k["id"]: k for k in data["retvalKinds"]}

    def enum(self, field):
        if "enum" in field:
            return field["enum"]
        if "enumRef" in field:
            values = self.data["enums"][field["enumRef"]]
            return self.data[values] if isinstance(values, str) else values
        return None

    def commands_of(self, group_id):
        return [c for c in self.data["commands"] if c["group"] == group_id]

    def request_fields(self, command):
        return self.groups[command["group"]].get("common", []) + command["request"]

    def readers(self, command):
        return command.get("readers") or self.groups[command["group"]].get("readers")

    def type_text(self, field):
        kind = field["type"]
        if field.get("format") in ("hex", "digits"):
            kind += f" ({field['format']}"
            if "bytes" in field:
                kind += f", {field['bytes']} bytes"
            elif "maxBytes" in field:
                kind += f", ≤ {field['maxBytes']} bytes"
            kind += ")"
        if "ref" in field:
            kind += f" ([{field['ref']}](#{object_anchor(field['ref'])}))"
        if "items" in field and "ref" in field["items"]:
            ref = field["items"]["ref"]
            kind += f" of [{ref}](#{object_anchor(ref)})"
        return kind

    def describe(self, field):
        parts = [field.get("desc", "")]
        if "min" in field or "max" in field:
            parts.append(f"Range {field.get('min', 0)}..{field['max']}." if "max" in field else f"At least {field['min']}.")
        values = self.enum(field)
        if values:
            parts.append("Values: " + "; ".join(v["label"] for v in values) + ".")
        if "fields" in field:
            parts.append("Members: " + "; ".join(
                f"`{f['name']}` {self.type_text(f)}{self.presence(f)}: {f.get('desc', '').rstrip('.')}"
                for f in field["fields"]) + ".")
        if "requiredWhen" in field:
            parts.append(f"Required for {field['requiredWhen']}.")
        if "missingError" in field:
            parts.append(f"Missing: error {field['missingError']} (the connection stays open).")
        return " ".join(p for p in parts if p)

    @staticmethod
    def presence(field):
        if field.get("required"):
            return ""
        if "requiredWhen" in field:
            return f", for {field['requiredWhen']}"
        if "default" in field:
            return f", optional (default {json.dumps(field['default'])})"
        return ", optional"

    def request_rows(self, fields):
        rows = []
        for f in fields:
            default = json.dumps(f["default"], ensure_ascii=False) if "default" in f else ""
            rows.append([f"`{f['name']}`", self.type_text(f), "yes" if f.get("required") else "no", default,
                         self.describe(f)])
        return rows

    def reply_rows(self, fields):
        rows = []
        for f in fields:
            text = self.describe(f)
            if "kind" in f:
                text += f" See [{self.kinds[f['kind']]['title']}](codes.md#retval-{f['kind'].lower()})."
            rows.append([f"`{f['name']}`", self.type_text(f), text])
        return rows

    def example_value(self, field):
        if "example" in field:
            return field["example"]
        if field.get("secret"):
            return "<secret>"
        if field["type"] == "object":
            fields = field.get("fields") or self.objects.get(field.get("ref", ""), {}).get("fields", [])
            return {f["name"]: self.example_value(f) for f in fields if f.get("required") or "example" in f}
        return {"unsigned": 0, "integer": 0, "boolean": False, "string": "", "array": []}.get(field["type"])

    def example_request(self, command):
        request = {"ack": str(command["code"]), "code": command["code"]}
        for f in self.request_fields(command):
            if f.get("required") or "example" in f:
                request[f["name"]] = self.example_value(f)
        return json.dumps(request, ensure_ascii=False)


def reader_text(catalogue, readers):
    if not readers:
        return ""
    names = {t["value"]: t["label"].split(": ", 1)[1] for t in catalogue.data["deviceTypes"]}
    types = ", ".join(f"{t} {names[t]}" for t in readers.get("types", []))
    return " ".join(p for p in (f"Device types: {types}." if types else "", readers.get("note", "")) if p)


def error_rows(errors):
    return [[str(e["err"]), e["when"]] for e in errors]


def commands_page(cat):
    data = cat.data
    out = [NOTICE, "", "# Command reference", "",
           "Every command is one JSON text message on the service's WebSocket (the page's own address: "
           "`ws://HOST:PORT/`, or `wss://` with TLS). The console at `/` builds its forms from the same "
           "catalogue. Error codes, `retval` meanings, status words and device types are in [codes.md](codes.md).",
           "", TYPES_NOTE, "", "## Contents", ""]
    out += [f"- [{g['title']}](#group-{g['id']}) ({code_range(g['codes'])})" for g in data["groups"]]
    out += ["- [Events](#events)", "- [Key provider](#key-provider)", "- [Shared objects](#shared-objects)", ""]

    env = data["envelope"]
    out += ["## Message envelope", "", "Fields of every request:", ""]
    out += table(["Field", "Type", "Required", "Default", "Description"], cat.request_rows(env["request"]))
    out += ["Fields of every reply:", ""]
    out += table(["Field", "Type", "Description"], cat.reply_rows(env["reply"]))
    out += [f"- {n}" for n in env["notes"]] + [""]

    for group in data["groups"]:
        out += [f'<a id="group-{group["id"]}"></a>', "", f"## {group['title']} ({code_range(group['codes'])})", "",
                group["desc"], ""]
        readers = reader_text(cat, group.get("readers"))
        if readers:
            out += [f"Readers: {readers}", ""]
        if group.get("common"):
            out += ["Fields of every command of this group:", ""]
            out += table(["Field", "Type", "Required", "Default", "Description"], cat.request_rows(group["common"]))
        if group.get("errors"):
            out += ["Errors of every command of this group:", ""]
            out += table(["err", "when"], error_rows(group["errors"]))
        for command in cat.commands_of(group["id"]):
            out += command_section(cat, command)
    out += events_section(cat) + provider_section(cat) + objects_section(cat)
    return "\n".join(out).rstrip() + "\n"


def command_section(cat, command):
    out = [f'<a id="{command_anchor(command)}"></a>', "",
           f"### {command['code']} `{command['name']}`: {command['title']}", "", command["summary"], ""]
    if command["request"]:
        out += ["Request:", ""]
        out += table(["Field", "Type", "Required", "Default", "Description"], cat.request_rows(command["request"]))
    else:
        out += ["Request: no fields of its own.", ""]
    if command["reply"]:
        out += ["Reply:", ""]
        out += table(["Field", "Type", "Description"], cat.reply_rows(command["reply"]))
    else:
        out += ["Reply: `ack`, `err` and `msg` only.", ""]
    facts = []
    if command.get("readers"):
        facts.append(f"Readers: {reader_text(cat, command['readers'])}")
    if command.get("stopsLoop"):
        facts.append("Stops the card-detect loop first (waits for its current cycle).")
    if command.get("keyProvider"):
        facts.append(f"Runs in the background and replies later {command['keyProvider']} (see [Key provider](#key-provider)).")
    facts += [f"Error {e['err']}: {e['when']}." for e in command.get("errors", [])]
    facts += command.get("notes", [])
    out += [f"- {f}" for f in facts]
    if facts:
        out.append("")
    out += ["Example:", "", "```json", cat.example_request(command), "```", ""]
    return out


def events_section(cat):
    out = ['<a id="events"></a>', "", "## Events", "",
           "Messages the service sends without a request. They carry `evt` and no `ack`, `err` or `msg`.", ""]
    for event in cat.data["events"]:
        out += [f"### evt {event['evt']} `{event['name']}`: {event['title']}", "", event["summary"], ""]
        out += table(["Field", "Type", "Description"], cat.reply_rows(event["fields"]))
        out += [f"- {n}" for n in event.get("notes", [])]
        out += [""] if event.get("notes") else []
    return out


def provider_section(cat):
    provider = cat.data["keyProvider"]
    out = ['<a id="key-provider"></a>', "", "## Key provider", "", provider["summary"], "",
           "Request from the service (`imp` 0):", ""]
    out += table(["Field", "Type", "Description"], cat.reply_rows(provider["request"]))
    out += ["Answer from the page:", ""]
    out += table(["Field", "Type", "Required", "Default", "Description"], cat.request_rows(provider["answer"]))
    out += [f"- {n}" for n in provider["notes"]] + [""]
    return out


def objects_section(cat):
    out = ['<a id="shared-objects"></a>', "", "## Shared objects", ""]
    for name, obj in cat.objects.items():
        out += [f'<a id="{object_anchor(name)}"></a>', "", f"### `{name}`: {obj['title']}", ""]
        if obj.get("desc"):
            out += [obj["desc"], ""]
        if obj.get("fields"):
            out += table(["Field", "Type", "Required", "Default", "Description"], cat.request_rows(obj["fields"]))
        for variant, keys in obj.get("variants", {}).items():
            out += [f"- `ver` {variant}: " + ", ".join(f"`{k}`" for k in keys)]
        if obj.get("variants"):
            out.append("")
        if obj.get("errors"):
            out += table(["err", "when"], error_rows(obj["errors"]))
    return out


def codes_page(cat):
    data = cat.data
    out = [NOTICE, "", "# Error codes, results and device types", "",
           "The service's own texts (`msg`, status-word texts) are Chinese and stay so on the wire; the English "
           "here is for reading. Commands are described in [commands.md](commands.md).", "",
           "## Error codes (`err`)", "",
           "`err` 0 means the command ran; a failed card or reader operation then shows in `retval`. Any other "
           "`err` means the command did not run. A request whose required fields are missing or of the wrong type "
           "gets no reply at all: the service closes the connection.", ""]
    out += table(["err", "msg (system text)", "English", "Produced by"],
                 [[str(e["err"]) if e["err"] is not None else "any other", e["msg"], e["en"], e.get("by", "")]
                  for e in data["errors"]])

    out += ["## `retval` meanings", ""]
    for kind in data["retvalKinds"]:
        out += [f'<a id="retval-{kind["id"].lower()}"></a>', "", f"### {kind['title']}", ""]
        if kind.get("desc"):
            out += [kind["desc"], ""]
        if kind.get("values"):
            out += table(["retval", "meaning"], [[v["value"], v["desc"]] for v in kind["values"]])

    out += ["## `retval` per command", ""]
    rows = []
    for command in data["commands"]:
        retval = next((f for f in command["reply"] if f["name"] == "retval"), None)
        if retval is None:
            meaning, kind = "no retval", ""
        else:
            meaning = retval.get("desc", "")
            kind = cat.kinds[retval["kind"]]["title"] if "kind" in retval else retval["type"]
        rows.append([f"[{command['code']}](commands.md#{command_anchor(command)})", command["name"], kind, meaning])
    out += table(["code", "command", "retval", "meaning"], rows)

    words = data["statusWords"]
    out += ['<a id="status-words"></a>', "", "## Status words", "",
            "Card commands give the status word as one number, SW1 + 256 × SW2 (so 90 00 is 144, not 36864). "
            "Code 400 turns it into the text below; the first rule that applies wins: 63 Cx, then 6C xx, then the "
            "table, then 61 xx, then the fallback.", ""]
    rows = []
    for entry in words["table"]:
        sw1, sw2 = (int(b, 16) for b in entry["sw"].split())
        rows.append([entry["sw"], str(sw1 + 256 * sw2), entry["msg"], entry["en"]])
    out += table(["SW1 SW2", "number", "text (code 400)", "English"], rows)
    out += table(["SW1 SW2", "text (code 400)", "English", "when"],
                 [[r["sw"], r["msg"], r["en"], r["desc"]] for r in words["rules"]])

    out += ['<a id="device-types"></a>', "", "## Device types (`devType`)", ""]
    out += table(["devType", "reader", "family", "transport"],
                 [[str(t["value"]), t["label"].split(": ", 1)[1], t["family"],
                   t["transport"] + (f"; {t['desc']}" if t.get("desc") else "")] for t in data["deviceTypes"]])
    out += ["Which readers a command group needs:", ""]
    rows = [[g["title"], code_range(g["codes"]), reader_text(cat, g["readers"])] for g in data["groups"] if g.get("readers")]
    rows += [[f"{c['code']} {c['name']}", str(c["code"]), reader_text(cat, c["readers"])]
             for c in data["commands"] if c.get("readers")]
    out += table(["commands", "codes", "readers"], rows)
    out += ["## RF protocol bits (`rfType`, `rfMode`, `rf_type`)", ""]
    out += table(["bit", "protocol"], [[str(p["value"]), p["label"].split(": ", 1)[1]] for p in data["rfProtocols"]])
    return "\n".join(out).rstrip() + "\n"


def render(data):
    cat = Catalogue(data)
    return {"commands": commands_page(cat), "codes": codes_page(cat)}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--check", action="store_true", help="only report pages that differ from the catalogue")
    args = parser.parse_args()
    pages = render(json.loads(CATALOGUE.read_text(encoding="utf-8")))
    stale = [name for name, text in pages.items()
             if not PAGES[name].exists() or PAGES[name].read_text(encoding="utf-8") != text]
    if args.check:
        for name in stale:
            print(f"{PAGES[name].relative_to(REPO)} is stale: run scripts/gen_commands_doc.py", file=sys.stderr)
        return 1 if stale else 0
    for name in stale:
        PAGES[name].write_text(pages[name], encoding="utf-8")
        print(f"wrote {PAGES[name].relative_to(REPO)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
