#!/usr/bin/env python3
"""Checks that the service's includes and library links follow the layer table of docs/ARCHITECTURE.md.

A layer may use the layers below it, never one above. Inside a layer, a chain orders its folders (each
may use the ones after it); folders at the same place of a chain, and the command groups, are peers and
never use each other. The emulators of sim/ use nothing of the service but the LX check tables that both
ends of the LX link share. Prints every offending include or link and exits 1 when there is one.

    scripts/check_layers.py [source root]
"""
import re
import sys
from pathlib import Path

# From the top. ("chain", [...]) orders its entries; ("peers", [...]) holds folders that never use each
# other, and a peer may be a chain of its own. "x/*" stands for every folder directly under x, all at the
# same place of their chain. A folder's subfolders belong to it unless the table names them.
LAYERS = [
    ("process", ("chain", ["host"])),
    ("server", ("chain", ["server"])),
    ("session", ("chain", ["session"])),
    ("command groups", ("peers", [("chain", ["rf", "rf/*", "rf/manager"]), "udp", "idcard", "keys", "tlv", "info"])),
    ("key provider", ("chain", ["keyprovider"])),
    ("card layers", ("chain", ["cpucard", "card"])),
    ("reader stack", ("chain", ["reader/driver", "reader/family/*", "reader/family", "reader/transport"])),
    ("shared vocabulary", ("chain", ["protocol", "config", "crypto", "codec", "platform"])),
]

# The domain layers speak no envelope.
NO_PROTOCOL = ("card", "cpucard", "reader")

# Generated at build time, below every layer.
GENERATED = ("vorodor/",)

# What sim/ may include of the service.
SIM_MAY_INCLUDE = {"reader/family/lx/lx_check_tables.hpp"}

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def build_places():
    """Maps each folder pattern of the table to (layer, place): place is a tuple that orders folders in
    their layer, and None where the folder has peers that it may not use."""
    places = {}
    for layer, (_, (kind, entries)) in enumerate(LAYERS):
        for index, entry in enumerate(entries):
            if isinstance(entry, tuple):
                for position, folder in enumerate(entry[1]):
                    places[folder] = (layer, (index, position))
            elif kind == "chain":
                places[entry] = (layer, (0, index))
            else:
                places[entry] = (layer, (index, 0))
    return places


PLACES = build_places()
PEERS = {layer for layer, (_, (kind, _)) in enumerate(LAYERS) if kind == "peers"}


def unit_of(folder):
    """(folder the rule counts, its pattern) for a folder of the tree, or None when it is in no layer."""
    current = folder
    while current:
        if current in PLACES:
            return current, current
        parent = current.rsplit("/", 1)[0] if "/" in current else ""
        if parent and parent + "/*" in PLACES:
            return current, parent + "/*"
        current = parent
    return None


def verdict(source, target):
    """None when folder `source` may use folder `target`, else the reason it may not."""
    from_unit, to_unit = unit_of(source), unit_of(target)
    if to_unit is None:
        return f"{target}/ is in no layer of the table"
    if from_unit is None:
        return f"{source}/ is in no layer of the table"
    if from_unit[0] == to_unit[0]:
        return None
    if to_unit[0].split("/")[0] == "protocol" and from_unit[0].split("/")[0] in NO_PROTOCOL:
        return f"the domain folder {from_unit[0]}/ may not use protocol/"
    (from_layer, from_place), (to_layer, to_place) = PLACES[from_unit[1]], PLACES[to_unit[1]]
    if to_layer > from_layer:
        return None
    if to_layer < from_layer:
        return f"runs up from the {LAYERS[from_layer][0]} to the {LAYERS[to_layer][0]}"
    if from_layer in PEERS and from_place[0] != to_place[0]:
        return f"runs sideways into the peer {to_unit[0]}/"
    if to_place[1] > from_place[1]:
        return None
    if to_place[1] == from_place[1]:
        return f"runs sideways into the peer {to_unit[0]}/"
    return f"runs up from {from_unit[0]}/ to {to_unit[0]}/"


def included_folder(source_file, include):
    if "/" not in include:
        return source_file.parent.as_posix()
    return include.rsplit("/", 1)[0]


def check_includes(root):
    problems = []
    tops = {entry.split("/")[0] for entry in PLACES}
    for path in sorted(root.rglob("*")):
        relative = path.relative_to(root)
        top = relative.parts[0]
        if path.suffix not in SOURCE_SUFFIXES or (top not in tops and top != "sim"):
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            include = match.group(1)
            if include.startswith(GENERATED):
                continue
            if top == "sim":
                if not include.startswith("sim/") and "/" in include and include not in SIM_MAY_INCLUDE:
                    problems.append(f"{relative}:{number}: {line.strip()}  -- the emulators use no service code")
                continue
            if include.startswith("sim/"):
                problems.append(f"{relative}:{number}: {line.strip()}  -- the service uses no emulator")
                continue
            reason = verdict(relative.parent.as_posix(), included_folder(relative, include))
            if reason:
                problems.append(f"{relative}:{number}: {line.strip()}  -- {reason}")
    return problems


def cmake_targets(root):
    """{target: folder} of the service's libraries and programs, and the links of each CMakeLists.txt."""
    targets, links = {}, []
    tops = {entry.split("/")[0] for entry in PLACES}
    for path in sorted(root.rglob("CMakeLists.txt")):
        relative = path.relative_to(root)
        if len(relative.parts) < 2 or relative.parts[0] not in tops | {"sim"}:
            continue
        folder = relative.parent.as_posix()
        text = re.sub(r"#.*", "", path.read_text())
        for kind, name in re.findall(r"add_(library|executable)\(\s*([\w-]+)", text):
            targets[name] = folder
        for name, body in re.findall(r"target_link_libraries\(\s*([\w-]+)([^)]*)\)", text):
            links.append((relative, name, body.split()))
    return targets, links


def check_links(root):
    problems = []
    targets, links = cmake_targets(root)
    for cmake_file, name, items in links:
        source = targets.get(name)
        if source is None:
            continue
        for item in items:
            target = targets.get(item)
            if target is None or target == source:
                continue
            if source.startswith("sim") != target.startswith("sim"):
                reason = "the emulators and the service link nothing of each other"
            else:
                reason = None if source.startswith("sim") else verdict(source, target)
            if reason:
                problems.append(f"{cmake_file}: {name} links {item}  -- {reason}")
    return problems


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1])
    problems = check_includes(root) + check_links(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} uses against the layer table (docs/ARCHITECTURE.md)")
        return 1
    print("includes and links follow the layer table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
