#!/usr/bin/env python3
"""The folders of src/ include one way: a file includes headers of its own layer and the
layers below it, never one above. Argument: the src/ folder to check."""
import pathlib
import re
import sys

# Which layer may include which (its own always). A file's layer is its folder under
# src/; in app/ the windows and the start-up that opens them are layers of their own, so
# that the core the companions link stays free of them.
ALLOWED = {
    "platform": set(),
    "util": {"platform"},
    "archive": {"platform", "util"},
    "restore": {"platform", "util", "archive"},
    "query": {"platform", "util"},
    "settings": {"platform", "util", "query"},
    "controls": {"platform"},
    "dialogs": {"platform", "controls"},
    "series": {"platform", "util"},
    "monitor": {"platform", "util", "archive"},
    # The history's records tell the copy what earlier runs sent.
    "offsite": {"platform", "util", "archive", "series", "monitor"},
    "backup": {"platform", "util", "archive", "settings", "series", "monitor", "offsite"},
    "app": {"platform", "util", "archive", "query", "settings", "series", "monitor", "offsite", "backup"},
    "cli": {"platform", "util", "archive", "query", "settings", "series", "monitor", "offsite", "backup", "restore"},
    "window": {"platform", "util", "archive", "query", "settings", "series", "monitor", "offsite", "backup", "app",
               "controls", "dialogs"},
    "start": {"platform", "util", "archive", "query", "settings", "series", "monitor", "offsite", "backup", "app",
              "controls", "dialogs", "window", "cli"},
}

# Files of app/ that are not its core, by name without the extension.
APP_LAYERS = {
    "TfMain": "window", "TfNast": "window", "TfStatus": "window", "WindowFont": "window",
    "RunReporters": "window", "Application": "start", "main": "start",
}

# Includes the tree has today against the order, each with why it stays for now.
KNOWN = {
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer(path):
    """The layer of a path relative to src/, or None outside the table."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "app":
        return APP_LAYERS.get(pathlib.PurePosixPath(parts[-1]).stem, "app")
    return parts[0] if parts[0] in ALLOWED else None


def main():
    src = pathlib.Path(sys.argv[1])
    faults = []
    seen_known = set()
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp", ".inc") or not file.is_file():
            continue
        rel = file.relative_to(src).as_posix()
        own = layer(rel)
        if own is None:
            faults.append(f"{rel}: folder {rel.split('/')[0]}/ has no row in {sys.argv[0]}'s table")
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue  # a file beside it, or a generated one
            header = match.group(1)
            target = layer(header)
            if target is None:
                faults.append(f"{rel}:{number}: includes {header}, of a folder the table does not know")
            elif target != own and target not in ALLOWED[own]:
                if (rel, header) in KNOWN:
                    seen_known.add((rel, header))
                else:
                    faults.append(f"{rel}:{number}: {own} includes {header} ({target}), a layer it may not include")
    for rel, header in sorted(set(KNOWN) - seen_known):
        print(f"note: {rel} no longer includes {header}; its exception can go")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
