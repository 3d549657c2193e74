#!/usr/bin/env python3
"""Sums the JUnit XML files of a folder and prints 'N passed, N failed' last.
Exits 1 when any test failed or errored."""
import pathlib
import sys
import xml.etree.ElementTree as ET

folder = pathlib.Path(sys.argv[1])
passed = failed = skipped = 0
for path in sorted(folder.glob("*.xml")):
    try:
        tree = ET.parse(path)
    except ET.ParseError as error:
        print(f"{path.name}: unreadable results ({error})")
        failed += 1
        continue
    layer_pass = layer_fail = layer_skip = 0
    for case in tree.iter("testcase"):
        if case.find("failure") is not None or case.find("error") is not None:
            layer_fail += 1
            print(f"FAILED {path.stem}: {case.get('classname', '')} {case.get('name', '')}".rstrip())
        elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
            layer_skip += 1
        else:
            layer_pass += 1
    print(f"{path.stem}: {layer_pass} passed, {layer_fail} failed, {layer_skip} skipped")
    passed += layer_pass
    failed += layer_fail
    skipped += layer_skip
print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
sys.exit(1 if failed else 0)
