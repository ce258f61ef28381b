# SPDX-License-Identifier: MIT
"""mcs52 as a screen reader meets it over AT-SPI: window roles, names, and buttons pressed through
the bridge. Started by run.sh inside a private session bus; starts its own X server."""

import os
import subprocess
import sys
import tempfile
import time
import tty

import pyatspi
from gi.repository import GLib

TIMEOUT = 20.0  # seconds for anything to appear


def fail(message):
    print(f"FAIL: {message}", flush=True)
    sys.exit(1)


def wait_for(what, probe):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        # Events from the bus arrive through the main loop.
        while GLib.MainContext.default().iteration(False):
            pass
        time.sleep(0.05)
    fail(f"{what} did not appear within {TIMEOUT:.0f} s")


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def descendants(node):
    for child in children(node):
        if child is None:
            continue
        yield child
        yield from descendants(child)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    return next((app for app in children(desktop) if app is not None and app.name == name), None)


def window(app, title):
    return next((w for w in children(app) if w is not None and w.name == title), None)


def by_role(node, role):
    # A combo box's drop-down list belongs to the combo box, which is named itself.
    return [n for n in descendants(node)
            if n.getRoleName() == role and not (role == "list" and n.parent.getRoleName() == "combo box")]


def press(node, name):
    button = next((b for b in by_role(node, "push button") if b.name == name), None)
    if button is None:
        fail(f"no push button named {name!r}")
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names and "press" not in [n.lower() for n in names]:
        fail(f"{name!r} offers no press action: {names}")
    action.doAction([n.lower() for n in names].index("press"))


def check_named(window_node, roles, where):
    for role in roles:
        nodes = by_role(window_node, role)
        if not nodes:
            fail(f"{where}: no {role}")
        unnamed = [n for n in nodes if not n.name.strip()]
        if unnamed:
            fail(f"{where}: {len(unnamed)} of {len(nodes)} {role}s have no name")


def check_terminal(main_window, board):
    """The terminal box: named text with a text interface, empty at first; what the board sends on
    the line shows in it, and the bridge tells of it as inserted text."""
    boxes = [n for n in descendants(main_window) if n.name == "Terminal" and n.getRoleName() != "push button"]
    if len(boxes) != 1:
        fail(f"no single terminal box named 'Terminal': {[(n.name, n.getRoleName()) for n in boxes]}")
    box = boxes[0]
    if box.getRoleName() != "text":
        fail(f"the terminal has the role {box.getRoleName()!r}")
    if not box.getState().contains(pyatspi.STATE_EDITABLE):
        fail("the terminal is not editable")
    try:
        text = box.queryText()
    except NotImplementedError:
        fail("the terminal has no text interface")
    if text.characterCount != 0:
        fail(f"the terminal holds {text.characterCount} characters on a fresh start")

    inserted = []

    def told(event):
        if event.source == box:
            inserted.append(event.any_data)
    pyatspi.Registry.registerEventListener(told, "object:text-changed:insert")
    press(main_window, "Terminal")
    os.write(board, b"hello board\n")
    wait_for("the board's text in the terminal", lambda: "hello board" in "".join(inserted) or None)
    shown = text.getText(0, -1)
    if shown != "hello board\r\n":
        fail(f"the terminal's text reads {shown!r}")
    if text.caretOffset != len(shown):
        fail(f"the caret stands at {text.caretOffset}, not at the end {len(shown)}")
    pyatspi.Registry.deregisterEventListener(told, "object:text-changed:insert")


def start_x():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    if not display:
        fail("Xvfb did not start")
    return server, ":" + display


def main():
    server, display = start_x()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               XDG_RUNTIME_DIR=tempfile.mkdtemp())
    env.pop("WAYLAND_DISPLAY", None)
    # The board's end of the line: a pseudo-terminal whose other end the program opens as COM1.
    board, line = os.openpty()
    tty.setraw(board)
    env["MCS52_COM1"] = os.ttyname(line)
    program = subprocess.Popen([os.path.join(os.environ["MCS52_ATSPI_BIN"], "mcs52")], env=env,
                               cwd=tempfile.mkdtemp())
    try:
        app = wait_for("the application mcs52 on the accessibility bus", lambda: application("mcs52"))
        main_window = wait_for("the main window", lambda: window(app, "    Tamrix 5.0   qorlan"))
        if main_window.getRoleName() != "frame":
            fail(f"the main window has the role {main_window.getRoleName()!r}, not 'frame'")
        labels = {n.name for n in by_role(main_window, "label")}
        for text in ("OFF", "9600", "COM1"):
            if text not in labels:
                fail(f"no label reads {text!r}: {sorted(labels)}")
        panels = {n.name for n in by_role(main_window, "panel")}
        for caption in ("Comm Settings", "SEND BINARY FILE"):
            if caption not in panels:
                fail(f"no grouping named {caption!r}: {sorted(panels)}")
        check_named(main_window, ("push button", "text", "list", "combo box", "progress bar"), "main window")
        check_terminal(main_window, board)

        press(main_window, "Hex-Bin")
        converter = wait_for("the converter window", lambda: window(app, "Korvimo"))
        if converter.getRoleName() != "frame":
            fail(f"the converter window has the role {converter.getRoleName()!r}")
        check_named(converter, ("push button", "text"), "converter window")

        press(converter, "Intel Hex File")
        chooser = wait_for("the file chooser", lambda: window(app, "SELECT FILE"))
        if chooser.getRoleName() != "dialog":
            fail(f"the file chooser has the role {chooser.getRoleName()!r}, not 'dialog'")
        check_named(chooser, ("push button", "text", "list", "combo box", "label"), "file chooser")
        press(chooser, "Cancel")
        wait_for("the file chooser to close", lambda: window(app, "SELECT FILE") is None or None)
        print("PASS: windows, names and presses as a screen reader reads them", flush=True)
    finally:
        program.terminate()
        try:
            program.wait(5)
        except subprocess.TimeoutExpired:
            program.kill()
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
