#!/usr/bin/env python3
"""Prints the configure presets of CMakePresets.json that build the unit tests
with a sanitizer (-fsanitize= in their C++ flags, tests not turned off), one
name a line, in the file's order. A preset's settings include those of the
presets it inherits from (its own win)."""
import json
import pathlib
import sys

presets = json.loads(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "CMakePresets.json").read_text())
by_name = {p["name"]: p for p in presets.get("configurePresets", [])}


def cache(name):
    preset = by_name[name]
    parents = preset.get("inherits", [])
    merged = {}
    # The first parent listed wins over later ones; the preset over all.
    for parent in reversed([parents] if isinstance(parents, str) else parents):
        merged.update(cache(parent))
    merged.update(preset.get("cacheVariables", {}))
    return merged


def value(entry):
    return entry.get("value", "") if isinstance(entry, dict) else str(entry)


for name, preset in by_name.items():
    if preset.get("hidden"):
        continue
    variables = cache(name)
    tests_on = value(variables.get("QUILLET_TESTS", "ON")).upper() not in ("OFF", "FALSE", "0", "NO")
    if tests_on and "-fsanitize=" in value(variables.get("CMAKE_CXX_FLAGS", "")):
        print(name)
