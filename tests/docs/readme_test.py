#!/usr/bin/python3
"""Runs the README's examples as a newcomer would, so the README cannot drift.

Every fenced block preceded by the line `<!-- tested -->` is a list of shell
commands, run in the README's order; `<!-- tested at the end -->` marks one run
after all the others (an uninstallation); a block preceded by
`<!-- file: PATH -->` is written to PATH first.
The commands run in order, in one bash, in a scratch folder laid out like a
clone after the set-up command: `samples/` (a copy) and `build/default` (the
build under test). HOME is a folder of the scratch, and PATH holds nothing of
the build until the README's own commands put it there. Each command must end
with status 0, or with N where its line says `# exit status N`. After the
last, HOME may hold no file that an installation put there.

usage: readme_test.py README.md BUILD_DIR SAMPLES_DIR
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

MARK_TESTED = "<!-- tested -->"
MARK_LAST = "<!-- tested at the end -->"
MARK_FILE = re.compile(r"^<!-- file: (\S+) -->$")
STATUS = re.compile(r"#\s*exit status (\d+)\s*$")


def blocks(text):
    """Yields (kind, argument, lines, line number) for each marked fenced block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        kind = None
        if line == MARK_TESTED:
            kind, arg = "run", None
        elif line == MARK_LAST:
            kind, arg = "last", None
        elif MARK_FILE.match(line):
            kind, arg = "file", MARK_FILE.match(line).group(1)
        if kind is None:
            i += 1
            continue
        start = i + 1
        if start >= len(lines) or not lines[start].startswith("```"):
            raise SystemExit(f"README.md:{i + 1}: a marker must stand right above a fenced block")
        end = start + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        if end == len(lines):
            raise SystemExit(f"README.md:{start + 1}: fenced block never closed")
        yield kind, arg, lines[start + 1:end], start + 2
        i = end + 1


def commands(lines, first_line):
    """Joins continued lines; yields (command, expected status, line number)."""
    pending, at = "", first_line
    for n, line in enumerate(lines, first_line):
        if not pending:
            at = n
        if not pending and (not line.strip() or line.lstrip().startswith("#")):
            continue
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        command = pending + line
        pending = ""
        m = STATUS.search(command)
        yield command, int(m.group(1)) if m else 0, at
    if pending:
        raise SystemExit(f"README.md:{at}: a command ends in a backslash")


def main():
    readme, build, samples = sys.argv[1:4]
    with open(readme, encoding="utf-8") as f:
        found = list(blocks(f.read()))
    if not any(kind == "run" for kind, *_ in found):
        raise SystemExit("README.md has no tested block")
    # Files first, then the commands in order, then those marked for the end.
    found.sort(key=lambda block: {"file": 0, "run": 1, "last": 2}[block[0]])
    scratch = tempfile.mkdtemp(prefix="readme-", dir=os.path.abspath(build))
    try:
        os.makedirs(os.path.join(scratch, "build"))
        os.makedirs(os.path.join(scratch, "home"))
        os.symlink(os.path.abspath(build), os.path.join(scratch, "build", "default"))
        shutil.copytree(samples, os.path.join(scratch, "samples"))
        script = ["cd " + shlex.quote(scratch), "status_was() { return $1; }", "s=0"]
        count = 0
        for kind, arg, lines, first in found:
            if kind == "file":
                path = os.path.join(scratch, arg)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(lines) + "\n")
                continue
            for command, status, at in commands(lines, first):
                count += 1
                shown = shlex.quote(f"README.md:{at}: {command}")
                # $? is given back as the command before left it, for a line that tests it.
                script.append(f"printf '%s\\n' {shown} >&2; status_was $s")
                script.append(command)
                script.append(f"s=$?; if [ $s -ne {status} ]; then printf 'exit status %s, not {status}: %s\\n' "
                              f"$s {shown} >&2; exit 1; fi")
        # Whatever an installation into HOME left is a file the uninstallation missed.
        home = shlex.quote(os.path.join(scratch, "home"))
        script.append(f"left=$(find {home} -type f -print -quit); if [ -n \"$left\" ]; then "
                      "printf 'left after the uninstallation: %s\\n' \"$left\" >&2; exit 1; fi")
        env = {k: v for k, v in os.environ.items() if k in ("LANG", "LC_ALL", "TERM", "TMPDIR")}
        env.update(HOME=os.path.join(scratch, "home"), PATH="/usr/local/bin:/usr/bin:/bin")
        result = subprocess.run(["/bin/bash", "--noprofile", "--norc", "-c", "\n".join(script)], env=env,
                                stdin=subprocess.DEVNULL, check=False)
        if result.returncode != 0:
            raise SystemExit(f"a README command failed (of {count})")
        print(f"{count} README commands ran as written")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
