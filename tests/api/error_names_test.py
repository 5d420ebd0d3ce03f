#!/usr/bin/python3
"""Every binding's error names are the library's one list: the Error enum and
kErrors of the public header, named by error_name. The JavaScript module takes
the names from the library at run time; the TypeScript types, the npm README,
the Python classes (made at import from error_name) and the Python stubs
spell them out, and must spell exactly those.

usage: error_names_test.py SOURCE_DIR
"""

import re
import sys
from pathlib import Path


def camel(name):
    return "".join(part.capitalize() for part in name.split("_"))


def main():
    source = Path(sys.argv[1])
    header = (source / "include/zuvaimg/zuvaimg.h").read_text()
    enum = re.search(r"enum class Error \{(.*?)\};", header, re.S).group(1)
    names = [re.match(r"\s*(\w+)", line).group(1) for line in enum.split("\n") if re.match(r"\s*\w+", line)]
    listed = re.search(r"kErrors = \{(.*?)\};", header, re.S).group(1)
    failures = []
    if [n.strip().removeprefix("Error::") for n in listed.split(",")] != names:
        failures.append(f"kErrors is not the enum in order: {listed}")
    spelled = dict(re.findall(r"case Error::(\w+): return \"(\w+)\";", (source / "api/frame_kinds.cpp").read_text()))
    if spelled != {n: n for n in names}:
        failures.append(f"error_name spells {spelled}")

    types = (source / "web/npm/zuvaimg.d.ts").read_text()
    codes = re.findall(r"'(\w+)'", re.search(r"export type ErrorCode = (.*?);", types).group(1))
    if codes != names:
        failures.append(f"zuvaimg.d.ts ErrorCode: {codes}")
    readme = (source / "web/npm/README.md").read_text()
    missing = [n for n in names if f"`{n}`" not in readme]
    if missing:
        failures.append(f"web/npm/README.md leaves out {missing}")
    module = (source / "web/zuvaimg.mjs").read_text()
    if any(f"'{n}'" in module for n in names):
        failures.append("zuvaimg.mjs spells error names itself instead of asking the library")

    classes = [camel(n) for n in names]
    stubs = (source / "python/zuvaimg/__init__.pyi").read_text()
    stubbed = re.findall(r"^class (\w+)\(Error, \w+\):", stubs, re.M)
    if stubbed != classes:
        failures.append(f"__init__.pyi classes: {stubbed}, not {classes}")
    init = (source / "python/zuvaimg/__init__.py").read_text()
    missing = [c for c in classes if f'"{c}"' not in init or f"    {c},\n" not in init]
    if missing:
        failures.append(f"zuvaimg/__init__.py does not import and export {missing}")

    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(names)} error names: {', '.join(names)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
