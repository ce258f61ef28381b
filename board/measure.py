#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures the simulated board: build and start times, the simulator's CPU use, loader speed, and
how much a writer gets into the line ahead of the board.

Usage: board/measure.py [--build-dir DIR] [--starts N] [--hex-bytes N]
Prints one line a figure; docs/board.md quotes them.
"""

import argparse
import errno
import os
import random
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import tty

LAUNCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "launch")
TIMEOUT = 120


class Board:
    def __init__(self, *args):
        self.started = time.monotonic()
        self.process = subprocess.Popen([LAUNCH, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.device = self.process.stdout.readline().decode().strip()
        self.device_at = time.monotonic()
        self.fd = os.open(self.device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)

    def read_until(self, end):
        got = b""
        deadline = time.monotonic() + TIMEOUT
        while end not in got and time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                got += os.read(self.fd, 4096)
        return got

    def write(self, data):
        view = memoryview(data)
        while view:
            _, ready, _ = select.select([], [self.fd], [], 1)
            if ready:
                view = view[os.write(self.fd, view[:4096]):]

    def simulator(self):
        with open(f"/proc/{self.process.pid}/task/{self.process.pid}/children") as f:
            return int(f.read().split()[0])

    def stop(self):
        os.close(self.fd)
        self.process.stdin.close()
        self.process.wait()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_share(pid, seconds):
    before = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / seconds


def kernel_queue():
    """What the kernel holds in a pseudo-terminal that nobody reads."""
    master, slave = os.openpty()
    tty.setraw(slave)
    os.set_blocking(slave, False)
    held = 0
    try:
        while True:
            held += os.write(slave, b"x" * 4096)
    except BlockingIOError:
        pass
    os.close(slave)
    os.close(master)
    return held


def line_ahead(baud, seconds=2.0):
    """The most bytes written and not yet echoed by the board's `raw`, over a few seconds of writing."""
    board = Board("--baud", str(baud))
    board.read_until(b"> ")
    board.write(b"raw FFFF\r")
    board.read_until(b"raw FFFF\r\n")
    os.set_blocking(board.fd, False)
    data = bytes(random.Random(2).randrange(256) for _ in range(0xFFFF))
    written = echoed = most = 0
    began = time.monotonic()
    while time.monotonic() - began < seconds:
        readable, writable, _ = select.select([board.fd], [board.fd] if written < len(data) else [], [], 0.05)
        if readable:
            echoed += len(os.read(board.fd, 4096))
        if writable:
            try:
                written += os.write(board.fd, data[written:written + 4096])
            except OSError as e:
                if e.errno != errno.EAGAIN:
                    raise
        most = max(most, written - echoed)
    board.stop()
    return most


def hex_file(size):
    rng = random.Random(1)
    data = bytes(rng.randrange(256) for _ in range(size))
    lines = []
    for offset in range(0, size, 16):
        chunk = data[offset:offset + 16]
        record = bytes([len(chunk), offset >> 8, offset & 0xFF, 0]) + chunk
        lines.append(":" + record.hex().upper() + "%02X" % (-sum(record) & 0xFF))
    lines.append(":00000001FF")
    return ("\n".join(lines) + "\n").encode(), f"OK {size} {sum(data) & 0xFFFF:04X}".encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir")
    parser.add_argument("--starts", type=int, default=10)
    parser.add_argument("--hex-bytes", type=int, default=16384)
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="mcs52-measure-")
    os.environ["MCS52_BOARD_BUILD"] = args.build_dir or os.path.join(scratch, "board")
    try:
        if not args.build_dir:
            began = time.monotonic()
            subprocess.run([LAUNCH, "--build-only"], check=True, stdout=subprocess.DEVNULL)
            print(f"firmware build from scratch: {time.monotonic() - began:.2f} s")

        to_device, to_prompt = [], []
        for _ in range(args.starts):
            board = Board()
            board.read_until(b"> ")
            to_device.append(board.device_at - board.started)
            to_prompt.append(time.monotonic() - board.started)
            board.stop()
        print(f"start to device line: median {statistics.median(to_device):.3f} s, max {max(to_device):.3f} s "
              f"({args.starts} starts)")
        print(f"start to banner and prompt: median {statistics.median(to_prompt):.3f} s, max {max(to_prompt):.3f} s")

        board = Board("--idle-stop", "0")
        board.read_until(b"> ")
        print(f"simulator CPU while idle, never stopped: {cpu_share(board.simulator(), 2.0):.0%} of a core")
        board.stop()

        board = Board()
        board.read_until(b"> ")
        time.sleep(1.5)  # past the idle allowance of 1 s of simulator CPU time
        simulator = board.simulator()
        print(f"simulator CPU while idle, stopped when idle: {cpu_share(simulator, 2.0):.0%} of a core")
        print(f"relay CPU while idle: {cpu_share(board.process.pid, 2.0):.0%} of a core")
        began = time.monotonic()
        board.write(b"bell\r")
        board.read_until(b"\a> ")
        print(f"answer from a stopped board: {1000 * (time.monotonic() - began):.1f} ms")

        text, expected = hex_file(args.hex_bytes)
        began = time.monotonic()
        board.write(text)
        answer = board.read_until(b"\r\n> ")
        took = time.monotonic() - began
        status = "right" if expected in answer else f"WRONG: {answer!r}"
        print(f"unpaced load of {len(text)} characters ({args.hex_bytes} data bytes): {took:.2f} s, "
              f"{len(text) / took:.0f} characters/s = {len(text) / took / 960:.1f} x a 9600-baud line; answer {status}")
        board.stop()

        print(f"kernel's queue of an unread pseudo-terminal: {kernel_queue()} bytes")
        for baud in (9600, 0):
            print(f"most bytes in the line ahead of the board, {baud or 'unpaced'}: {line_ahead(baud)}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
