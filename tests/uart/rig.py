# SPDX-License-Identifier: MIT
"""The program on real serial drivers: a QEMU guest running the host's own userland and the build's
mcs52, with an emulated 16550A on ttyS1 and an emulated FTDI adapter on ttyUSB0, and this script as
the far end of both lines. Started by run.sh; prints one line a row and a closing count."""

import argparse
import ctypes
import glob
import json
import os
import queue
import select
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BOOT_TIMEOUT = 120  # s; about 7 s under TCG on an idle machine
STEP_TIMEOUT = 30  # s for any one request to the guest


class RigError(Exception):
    pass


def modules_in_order(release, names):
    """The .ko files for names with everything they need, each after what it needs."""
    root = f"/lib/modules/{release}"
    needs = {}
    with open(f"{root}/modules.dep") as f:
        for line in f:
            path, _, deps = line.partition(":")
            needs[path] = deps.split()
    by_name = {os.path.basename(p).split(".ko")[0].replace("-", "_"): p for p in needs}
    ordered = []

    def add(path):
        if path in ordered:
            return
        for dep in needs[path]:
            add(dep)
        ordered.append(path)

    for name in names:
        if name not in by_name:
            raise RigError(f"no module {name} in {root}")
        add(by_name[name])
    return [f"{root}/{p}" for p in ordered]


def kernel():
    """The newest installed kernel whose modules are there too."""
    for image in sorted(glob.glob("/boot/vmlinuz-*"), reverse=True):
        release = image[len("/boot/vmlinuz-"):]
        if os.path.exists(f"/lib/modules/{release}/modules.dep"):
            return image, release
    raise RigError("no kernel in /boot with its modules in /lib/modules (linux-image-amd64)")


def build_initramfs(work, release):
    tree = os.path.join(work, "initramfs")
    for d in ("bin", "dev", "proc", "sys", "modules"):
        os.makedirs(os.path.join(tree, d))
    subprocess.run(["cp", "/bin/busybox", os.path.join(tree, "bin/busybox")], check=True)
    subprocess.run(["cp", os.path.join(HERE, "init"), os.path.join(tree, "init")], check=True)
    os.chmod(os.path.join(tree, "init"), 0o755)
    order = []
    for path in modules_in_order(release, ["virtio_pci", "9pnet_virtio", "9p", "overlay"]):
        subprocess.run(["cp", path, os.path.join(tree, "modules")], check=True)
        order.append(os.path.basename(path))
    with open(os.path.join(tree, "modules/order"), "w") as f:
        f.write("\n".join(order) + "\n")
    image = os.path.join(work, "initramfs.cpio")
    names = subprocess.run(["find", "."], cwd=tree, capture_output=True, check=True).stdout
    with open(image, "wb") as out:
        subprocess.run(["cpio", "--quiet", "-o", "-H", "newc"], cwd=tree, input=names, stdout=out, check=True)
    return image


def die_with_parent():
    # QEMU goes when the rig goes, however the rig is ended.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def connect(path, deadline):
    while True:
        try:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.connect(path)
            return sock
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise RigError(f"QEMU did not open {path}")
            time.sleep(0.05)


class Guest:
    """QEMU, its monitor and the agent inside it."""

    def __init__(self, work, source):
        self.work = work
        self.source = source
        self.qemu = None
        self.next_id = 0
        self.answers = queue.Queue()
        self.events = queue.Queue()
        self.output = []

    def path(self, name):
        return os.path.join(self.work, name)

    def boot(self):
        image, release = kernel()
        initramfs = build_initramfs(self.work, release)
        command = [
            "qemu-system-x86_64", "-accel", "tcg", "-M", "pc", "-smp", "2", "-m", "2048",
            "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
            "-kernel", image, "-initrd", initramfs,
            "-append", f"console=ttyS0 panic=-1 rig.script={HERE}/guest.sh",
            "-chardev", f"file,id=console,path={self.path('console.log')}", "-serial", "chardev:console",
            "-chardev", f"socket,id=uart,path={self.path('uart.sock')},server=on,wait=off",
            "-device", "isa-serial,chardev=uart,index=1",
            "-device", "qemu-xhci,id=xhci",
            "-chardev", f"socket,id=usb,path={self.path('usb.sock')},server=on,wait=off",
            "-device", "usb-serial,bus=xhci.0,chardev=usb,id=ftdi,always-plugged=on",
            "-device", "virtio-serial-pci,id=vs",
            "-chardev", f"socket,id=ctl,path={self.path('ctl.sock')},server=on,wait=off",
            "-device", "virtserialport,bus=vs.0,chardev=ctl,name=rig",
            "-fsdev", "local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap",
            "-device", "virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot",
            "-qmp", f"unix:{self.path('qmp.sock')},server=on,wait=off",
        ]
        self.started = time.monotonic()
        self.qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=open(self.path("qemu.log"), "w"),
                                     stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
        deadline = time.monotonic() + 10
        self.qmp = connect(self.path("qmp.sock"), deadline)
        self.qmp_file = self.qmp.makefile("rw")
        self.qmp_events = queue.Queue()
        self.qmp_answers = queue.Queue()
        threading.Thread(target=self.read_qmp, daemon=True).start()
        self.monitor("qmp_capabilities")
        self.ctl = connect(self.path("ctl.sock"), deadline)
        threading.Thread(target=self.read_ctl, daemon=True).start()
        self.uart = connect(self.path("uart.sock"), deadline)
        self.usb = connect(self.path("usb.sock"), deadline)
        self.wait_event("agent up", BOOT_TIMEOUT, "the guest did not start its agent")
        return time.monotonic() - self.started

    def read_qmp(self):
        for line in self.qmp_file:
            message = json.loads(line)
            if "event" in message:
                self.qmp_events.put(message)
            elif "return" in message or "error" in message:
                self.qmp_answers.put(message)

    def monitor(self, command, **arguments):
        self.qmp_file.write(json.dumps({"execute": command, "arguments": arguments}) + "\n")
        self.qmp_file.flush()
        try:
            answer = self.qmp_answers.get(timeout=STEP_TIMEOUT)
        except queue.Empty:
            raise RigError(f"QEMU's monitor did not answer {command}")
        if "error" in answer:
            raise RigError(f"QEMU's monitor refused {command}: {answer['error']}")
        return answer["return"]

    def wait_device_deleted(self, device, timeout):
        deadline = time.monotonic() + timeout
        while True:
            try:
                event = self.qmp_events.get(timeout=max(deadline - time.monotonic(), 0.01))
            except queue.Empty:
                raise RigError(f"QEMU did not report {device} deleted within {timeout} s")
            if event["event"] == "DEVICE_DELETED" and event.get("data", {}).get("device") == device:
                return

    def read_ctl(self):
        for line in self.ctl.makefile("r"):
            message = json.loads(line)
            message["host_t"] = time.monotonic()
            if "id" in message:
                self.answers.put(message)
            elif "output" in message:
                self.output.append(message["output"])
            else:
                self.events.put(message)
        self.answers.put(None)
        self.events.put(None)

    def request(self, op, timeout=STEP_TIMEOUT, **arguments):
        self.next_id += 1
        message = dict(arguments, op=op, id=self.next_id)
        self.ctl.sendall((json.dumps(message) + "\n").encode())
        deadline = time.monotonic() + timeout
        while True:
            try:
                answer = self.answers.get(timeout=max(deadline - time.monotonic(), 0.01))
            except queue.Empty:
                raise RigError(f"the guest did not answer {op} within {timeout} s")
            if answer is None:
                raise RigError(f"the guest went away during {op}")
            if answer["id"] == self.next_id:
                break
        if "error" in answer:
            raise RigError(f"{op}: {answer['error']}")
        return answer

    def wait_event(self, prefix, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            try:
                event = self.events.get(timeout=max(deadline - time.monotonic(), 0.01))
            except queue.Empty:
                raise RigError(f"{what} within {timeout:g} s")
            if event is None:
                raise RigError(f"the guest went away: {what}")
            if event["event"].startswith(prefix):
                return event

    def console_tail(self, lines=30):
        try:
            with open(self.path("console.log"), errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def shut_down(self):
        if self.qemu and self.qemu.poll() is None:
            self.qemu.kill()
            self.qemu.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("rig: ended by SIGTERM"))

    guest = Guest(options.work, options.source)
    started = time.monotonic()
    try:
        up = guest.boot()
        print(f"guest up in {up:.1f} s", flush=True)
        answer = guest.request("sh", command="uname -r; cat /sys/class/tty/console/active; ls /dev/ttyS1 /dev/ttyUSB0")
        print(answer["out"], end="", flush=True)
    except RigError as error:
        print(f"FAIL: {error}")
        print("--- the guest's console, last lines:\n" + guest.console_tail())
        return 1
    finally:
        guest.shut_down()
    print(f"whole run {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
