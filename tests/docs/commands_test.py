#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The README's commands and mcs52's manual page against the programs and the Makefile.

- The OPTIONS section of mcs52.1 lists the options of `mcs52 --help`, in the same order.
- Every option of mcs52 that the README or the manual page's SYNOPSIS and OPTIONS show is taken by
  mcs52 (tried with --version after it, without a display); every option of obj2bin that the README
  shows is one of `obj2bin --help`.
- Every make target the README names is a rule of the Makefile, and every variable given to make
  is one the Makefile reads; every build target the Makefile names is one the build has.
Usage: commands_test.py SOURCE_DIR MCS52 OBJ2BIN BUILD_DIR
"""

import os
import re
import shlex
import subprocess
import sys

# A hang check: each run answers at once.
TIMEOUT = 30
PROGRAMS = ("mcs52", "obj2bin", "make")
REDIRECTIONS = ("<", ">", "|", ">>", "2>")


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=TIMEOUT,
                          **kwargs)


def make_dry(source, target, build):
    """make -n TARGET in the sources, apart from any make that runs this test."""
    environment = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    return run(["make", "-n", "-C", source, target, "BUILD=" + build], env=environment)


def help_options(program):
    """The options' column of a program's --help, one entry a line: "-h, --help"."""
    out = run([program, "--help"]).stdout.split("\n")
    start = out.index("Options:") + 1
    listed = []
    for line in out[start:]:
        if not line.strip():
            break
        listed.append(re.split(r"\s{2,}", line.strip())[0])
    return listed


def option_names(entries):
    """The single options of help entries: "-h, --help" and "--fill HH" give -h, --help, --fill."""
    names = set()
    for entry in entries:
        for part in entry.split(","):
            names.add(part.split()[0].split("=")[0])
    return names


def command_words(text):
    """A command line's words, comments and redirections left out: (program, arguments) or None."""
    try:
        words = shlex.split(text, comments=True)
    except ValueError:
        return None
    while words and re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]):
        words.pop(0)
    if not words or words[0] not in PROGRAMS:
        return None
    arguments = []
    for word in words[1:]:
        if word in REDIRECTIONS:
            break
        arguments.append(word)
    return words[0], arguments


def readme_commands(path):
    """(line, program, arguments) of each command of mcs52, obj2bin or make in the README: code lines,
    code spans, and a span holding an option alone, which belongs to the program named last before it
    in its section."""
    commands = []
    fenced = False
    last = "mcs52"
    with open(path) as readme:
        for number, line in enumerate(readme, 1):
            if line.strip().startswith("```"):
                fenced = not fenced
                continue
            if line.startswith("#"):
                last = "mcs52"
            pieces = [line.strip()] if fenced else re.findall(r"`([^`]+)`", line)
            for piece in pieces:
                command = command_words(piece)
                if command:
                    commands.append((number, *command))
                    last = command[0] if command[0] != "make" else last
                elif not fenced and re.fullmatch(r"--?[A-Za-z][\w-]*", piece):
                    commands.append((number, last, [piece]))
                elif not fenced and piece in ("mcs52", "obj2bin"):
                    last = piece
    return commands


def manual_options(path):
    """The options that the SYNOPSIS and OPTIONS sections of a manual page show, and the entries of
    its OPTIONS list (the line after each .TP), their font macros and escapes taken out."""
    shown = []
    entries = []
    section = None
    lines = open(path).read().split("\n")
    for i, line in enumerate(lines):
        if line.startswith(".SH "):
            section = line[4:].strip()
            continue
        if section not in ("SYNOPSIS", "OPTIONS"):
            continue
        shown += ["-" + dashes.replace("\\-", "-") + name
                  for dashes, name in re.findall(r"\\-((?:\\-)?)([A-Za-z][\w-]*)", line)]
        if section == "OPTIONS" and line == ".TP" and i + 1 < len(lines):
            macro = re.match(r"^\.([A-Z]+) (.*)$", lines[i + 1])
            if macro:
                words = [quoted or plain for quoted, plain in re.findall(r'"([^"]*)"|(\S+)', macro.group(2))]
                joiner = " " if len(macro.group(1)) == 1 else ""
                entries.append(joiner.join(words).replace("\\-", "-"))
    return shown, entries


# The files of the build that make run, make demo and make screenshots are for.
RUN_BUILDS = {"bin/mcs52", "bin/obj2bin"}
DEMO_BUILDS = RUN_BUILDS | {"board/board.ihx", "demo/SINE.HEX"}
SHOTS_BUILDS = {"bin/mcs52-shots"}


def built_files(build, names):
    """The files that building the named targets makes themselves, through the build's phony
    targets (a program, not the libraries it is linked from), as paths in the build."""
    files = set()
    seen = set()
    waiting = list(names)
    while waiting:
        name = waiting.pop()
        if name in seen:
            continue
        seen.add(name)
        query = run(["ninja", "-C", build, "-t", "query", name]).stdout.split("\n")
        if len(query) < 2 or query[1].strip() != "input: phony":
            if not name.startswith("/") and "CMakeFiles/" not in name and query[0].endswith(":"):
                files.add(name)
            continue
        for line in query[2:]:
            if not line.startswith("    "):
                break
            waiting.append(line.strip())
    return files


def mcs52_takes(mcs52, option):
    """Empty when mcs52 takes the option, alone or with a value before --version; else what it said."""
    environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    said = ""
    for arguments in ([option, "--version"], [option, "value", "--version"]):
        result = run([mcs52] + arguments, env=environment)
        answered = result.stdout.startswith("mcs52 ") or result.stdout.startswith("Usage: mcs52")
        if result.returncode == 0 and answered:
            return ""
        said = (result.stdout + result.stderr).strip()
    return said


def main():
    source, mcs52, obj2bin, build = sys.argv[1:5]
    readme = os.path.join(source, "README.md")
    manual = os.path.join(source, "packaging", "man", "mcs52.1")
    makefile = os.path.join(source, "Makefile")
    failures = []

    shown, entries = manual_options(manual)
    mcs52_help = help_options(mcs52)
    if entries != mcs52_help:
        failures.append(f"mcs52.1's OPTIONS list {entries}; mcs52 --help lists {mcs52_help}")

    obj2bin_names = option_names(help_options(obj2bin))
    commands = readme_commands(readme)
    mcs52_options = [("mcs52.1", option) for option in shown]
    with open(makefile) as f:
        makefile_text = f.read()
    for number, program, arguments in commands:
        where = f"README.md:{number}"
        if program == "mcs52":
            mcs52_options += [(where, a) for a in arguments if a.startswith("-") and a != "-"]
        elif program == "obj2bin":
            for option in (a for a in arguments if a.startswith("-") and a not in ("-", "--")):
                if option not in obj2bin_names:
                    failures.append(f"{where}: obj2bin {option} is not one of obj2bin --help's options")
        else:
            targets = [a for a in arguments if "=" not in a and not a.startswith("-")]
            variables = [a.split("=")[0] for a in arguments if "=" in a]
            for target in targets or ["all"]:
                dry = make_dry(source, target, os.path.join(build, "no-such-build"))
                if dry.returncode != 0:
                    failures.append(f"{where}: make {target}: {dry.stderr.strip()}")
            for variable in variables:
                if not re.search(r"\$\(" + variable + r"\)", makefile_text):
                    failures.append(f"{where}: the Makefile reads no variable {variable}")
    for where, option in mcs52_options:
        said = mcs52_takes(mcs52, option)
        if said:
            failures.append(f"{where}: mcs52 does not take {option}: {said}")

    # What the Makefile builds by name: the files each make target asks the build for.
    for target, wanted, exact in (("run", RUN_BUILDS, True), ("demo", DEMO_BUILDS, False),
                                  ("screenshots", SHOTS_BUILDS, False)):
        dry = make_dry(source, target, build)
        names = [name for named in re.findall(r"--target ([^\n]+)", dry.stdout) for name in named.split()]
        built = built_files(build, names)
        if not names:
            failures.append(f"make {target} names no target to build")
        elif (built != wanted) if exact else not wanted <= built:
            failures.append(f"make {target} builds {sorted(built)} (targets {names}); it should build "
                            f"{'only ' if exact else ''}{sorted(wanted)}")

    print(f"{len(commands)} commands in the README, {len(mcs52_options)} options of mcs52 tried")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
