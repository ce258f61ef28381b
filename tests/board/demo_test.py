#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""board/demo.sh with a stand-in for mcs52: what the demo tells the user against what happens.

The stand-in is started by the demo as it starts mcs52. It reads the board's greeting on COM1, sends
the one HEX file of the folder it was started in, as a user picking it in the file list would, and
reports the board's answer. The demo's words must name that file with its path and the board's answer
to it, byte for byte.
Usage: demo_test.py SOURCE_DIR   (MCS52_BOARD_BUILD and MCS52_DEMO_DIR name the build's folders)
"""

import os
import re
import subprocess
import sys
import tempfile

# A hang check: the sample takes about 3 s at 9600 baud, the board answers at once.
TIMEOUT = 60

STAND_IN = r'''#!/usr/bin/env python3
import glob, os, select, sys, termios, time, tty
report = os.environ["DEMO_REPORT"]
def say(text):
    with open(report, "a") as f:
        f.write(text + "\n")
say("cwd " + os.getcwd())
files = sorted(glob.glob("*.HEX"))
say("files " + " ".join(files))
fd = os.open(os.environ["MCS52_COM1"], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
seen = b""
def read_until(pattern, deadline):
    global seen
    while not pattern(seen):
        if time.monotonic() > deadline or not select.select([fd], [], [], 1)[0]:
            if time.monotonic() > deadline:
                say("silent " + repr(seen))
                sys.exit(1)
            continue
        seen += os.read(fd, 4096)
deadline = time.monotonic() + 30
read_until(lambda b: b.endswith(b"> "), deadline)
seen = b""
with open(files[0], "rb") as f:
    data = f.read()
os.write(fd, data)
read_until(lambda b: b.endswith(b"\r\n> "), deadline)
say("answer " + seen.decode("latin-1").split("\r\n")[0])
'''


def main():
    source = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        bin_dir = os.path.join(work, "bin")
        os.mkdir(bin_dir)
        stand_in = os.path.join(bin_dir, "mcs52")
        with open(stand_in, "w") as f:
            f.write(STAND_IN)
        os.chmod(stand_in, 0o755)
        report = os.path.join(work, "report")
        environment = dict(os.environ, DEMO_REPORT=report)
        demo = subprocess.run(["bash", os.path.join(source, "board", "demo.sh"), bin_dir], env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=TIMEOUT)
        said = demo.stdout
        print("--- the demo said:\n" + said)
        facts = {}
        if os.path.exists(report):
            with open(report) as f:
                for line in f:
                    key, _, value = line.rstrip("\n").partition(" ")
                    facts[key] = value
        print("--- the stand-in saw:", facts)

        if demo.returncode != 0:
            failures.append(f"the demo ended with status {demo.returncode}")
        named = re.search(r"click (\S+) in the file list \((/[^)]*)\)", said)
        if not named:
            failures.append("the demo names no file to click in the file list, with its path")
        else:
            name, path = named.groups()
            if os.path.basename(path) != name:
                failures.append(f"the file to click, {name}, is not the file of the path given, {path}")
            if not os.path.isfile(path):
                failures.append(f"{path}: no such file")
            if os.path.dirname(path) != facts.get("cwd"):
                failures.append(f"{path} is not in the folder mcs52 was started in, {facts.get('cwd')}, "
                                "where its file list starts")
            if facts.get("files") != name:
                failures.append(f"the folder's HEX files are '{facts.get('files')}', not just {name}")
        promised = re.search(r"the board answers: (.*)$", said, re.MULTILINE)
        if not promised:
            failures.append("the demo does not say what the board answers")
        elif promised.group(1) != facts.get("answer"):
            failures.append(f"the demo says the board answers '{promised.group(1)}'; "
                            f"it answered '{facts.get('answer')}'")
        if not re.search(r"which mcs52 takes as COM1, at 9600 baud", said):
            failures.append("the demo does not say that the board is COM1 at 9600 baud")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
