#!/usr/bin/env python3
"""Every test of a suite says whether it needs a server: label unit (starts none, so
`ctest -L unit` is a quick loop) or server (it requires the fixture that starts one).
Arguments: the ctest program and the build folder."""
import json
import subprocess
import sys


def main():
    listed = subprocess.run([sys.argv[1], "--show-only=json-v1"], cwd=sys.argv[2], check=True,
                            capture_output=True, text=True).stdout
    faults = []
    for test in json.loads(listed)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        labels = set(props.get("LABELS", []))
        fixtures = props.get("FIXTURES_REQUIRED", [])
        name = test["name"]
        if "unit" in labels and fixtures:
            faults.append(f"{name}: labelled unit, yet it requires {', '.join(fixtures)}")
        elif fixtures and "server" not in labels and not name.startswith("package_"):
            faults.append(f"{name}: requires {', '.join(fixtures)} without the label server")
        elif "." in name and not labels & {"unit", "server"}:
            # A test case of a suite's executable (the scripts and fixtures have no dot).
            faults.append(f"{name}: has neither the label unit nor server")
    for fault in faults[:40]:
        print(fault)
    if len(faults) > 40:
        print(f"... and {len(faults) - 40} more")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
