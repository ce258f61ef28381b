#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Lists the functions of the product's code that are longer than a number of lines (60 unless told).

A function's length runs from the line of its parameter list to its closing brace, blank lines and
comments included; a lambda counts as part of the function it stands in. C and C++ are read by a
scan of braces that passes over comments, strings, character literals and preprocessor lines;
Python (a .py file, or one whose first line names python) through its own syntax tree.

    tools/long-functions.py [--over N] [FILE ...]

Without files: every C, C++ and Python file git tracks in the product's folders (the board's
firmware and host scripts included; tests, benchmarks, fuzz targets and tools not). Prints one line a
function, longest first: "LINES FILE:LINE NAME". Exits 1 when it finds one, 0 when none.
"""

import argparse
import ast
import os
import re
import subprocess
import sys
from pathlib import Path

PRODUCT = ["app", "terminal", "filesend", "serial", "BINARY", "FILE01", "controls", "platform",
           "obj2bin", "files", "board"]
C_SUFFIXES = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp"}
SCOPE = re.compile(r"\b(class|struct|union|namespace|extern)\b")
OPAQUE = re.compile(r"\benum\b")
OPERATOR_SIGNS = re.compile(r"\boperator\s*[^\s\w(]+")
NAME = re.compile(r"([~\w:<>,\s]*?)\s*$")


def blank_out(text):
    """The text with comments, literals and preprocessor lines turned to spaces, newlines kept."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        if c == "\n":
            out.append(c)
            line_start = True
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('"', i + 1) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\\s]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum() and in_number(text, i))):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def in_number(text, i):
    """Whether the quote at i separates digits of a number (1'000'000) rather than opening a character."""
    j = i - 1
    while j >= 0 and (text[j].isalnum() or text[j] in "'."):
        j -= 1
    return text[j + 1].isdigit()


def matching(code, i):
    """The index just past the brace that closes the one at i."""
    depth = 0
    for j in range(i, len(code)):
        if code[j] == "{":
            depth += 1
        elif code[j] == "}":
            depth -= 1
            if depth == 0:
                return j + 1
    return len(code)


def function_head(head):
    """The function's name and the offset of its parameter list in head, or None when head is not one."""
    flat = OPERATOR_SIGNS.sub(lambda m: "operator" + "_" * (len(m.group(0)) - len("operator")), head)
    depth = 0
    for k, ch in enumerate(flat):
        if ch in "([":
            if depth == 0 and ch == "(":
                name = NAME.search(flat[:k]).group(1).split()
                return (head[:k].split()[-1] if name else "?"), k
            depth += 1
        elif ch in ")]":
            depth -= 1
        elif ch == "=" and depth == 0:
            return None  # a variable's initializer, a lambda kept in a variable
    return None


def c_functions(path):
    code = blank_out(path.read_text(errors="replace"))
    found = []
    i, n = 0, len(code)
    head_start = 0
    while i < n:
        c = code[i]
        if c in ";}":
            head_start = i + 1
            i += 1
        elif c == "{":
            head = code[head_start:i]
            after_parameters = head[head.rfind(")") + 1:]
            if OPAQUE.search(head):
                i = matching(code, i)
                head_start = i
                continue
            if SCOPE.search(after_parameters):
                i += 1
                head_start = i
                continue
            hit = function_head(head)
            end = matching(code, i)
            # Braces that initialise a member in a constructor's list come before its body.
            while hit and end < n and re.match(r"\s*[,{]", code[end:]):
                end = matching(code, code.index("{", end))
            if hit:
                name, offset = hit
                first = code.count("\n", 0, head_start + offset) + 1
                last = code.count("\n", 0, end) + 1
                found.append((last - first + 1, first, name))
            i = end
            head_start = i
        else:
            i += 1
    return found


def python_functions(path):
    tree = ast.parse(path.read_text(), str(path))
    return [(node.end_lineno - node.lineno + 1, node.lineno, node.name) for node in ast.walk(tree)
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef))]


def is_python(path):
    if path.suffix == ".py":
        return True
    with path.open("rb") as f:
        first = f.readline(200)
    return first.startswith(b"#!") and b"python" in first


def product_files():
    """The product's files, named from the top of the repository this script lies in."""
    root = Path(__file__).resolve().parent.parent
    listed = subprocess.run(["git", "-C", str(root), "ls-files", "--", *PRODUCT], capture_output=True, text=True,
                            check=True)
    return [Path(os.path.relpath(root / name)) for name in listed.stdout.splitlines()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--over", type=int, default=60, help="list functions longer than this (60)")
    parser.add_argument("files", nargs="*", type=Path)
    args = parser.parse_args()
    rows = []
    for path in args.files or product_files():
        if not path.is_file():
            continue
        if path.suffix in C_SUFFIXES:
            functions = c_functions(path)
        elif is_python(path):
            functions = python_functions(path)
        else:
            continue
        rows += [(length, path, line, name) for length, line, name in functions if length > args.over]
    for length, path, line, name in sorted(rows, key=lambda r: (-r[0], str(r[1]), r[2])):
        print(f"{length} {path}:{line} {name}")
    return 1 if rows else 0


if __name__ == "__main__":
    sys.exit(main())
