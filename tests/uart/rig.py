# SPDX-License-Identifier: MIT
"""The program on real serial drivers: a QEMU guest running the host's own userland and the build's
mcs52, with an emulated 16550A on ttyS1 and an emulated FTDI adapter on ttyUSB0, and this script as
the far end of both lines. Started by run.sh; prints one line a row and a closing count."""

import argparse
import ctypes
import fcntl
import glob
import json
import os
import queue
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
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


def arrivals(source, timeout, late):
    """What comes from a queue until timeout seconds have passed, then RigError(late())."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            yield source.get(timeout=max(deadline - time.monotonic(), 0.01))
        except queue.Empty:
            raise RigError(late())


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

    def __init__(self, work):
        self.work = work
        self.qemu = None
        self.next_id = 0
        self.answers = queue.Queue()
        self.events = queue.Queue()
        self.output = []
        self.dead = None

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
        late = lambda: f"QEMU did not report {device} deleted within {timeout} s"  # noqa: E731
        for event in arrivals(self.qmp_events, timeout, late):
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
        return self.answer(self.ask(op, **arguments), timeout)

    def ask(self, op, **arguments):
        """Sends a request and returns at once; answer() waits for what it gets back."""
        if self.dead:
            raise RigError(self.dead)
        self.next_id += 1
        self.ctl.sendall((json.dumps(dict(arguments, op=op, id=self.next_id)) + "\n").encode())
        return (self.next_id, op)

    def answer(self, asked, timeout=STEP_TIMEOUT):
        number, op = asked
        late = lambda: self.lost(f"the guest did not answer {op} within {timeout} s")  # noqa: E731
        for answer in arrivals(self.answers, timeout, late):
            if answer is None:
                raise RigError(self.lost(f"the guest went away during {op}"))
            if answer["id"] == number:
                break
        if "error" in answer:
            raise RigError(f"{op}: {answer['error']}")
        return answer

    def lost(self, reason):
        # A guest that hangs or goes once is not asked again: the rows left fail at once.
        self.dead = reason
        return reason

    def wait_event(self, prefix, timeout, what, seen=lambda event: None):
        """The next event that starts with prefix; seen() is shown every event on the way."""
        for event in arrivals(self.events, timeout, lambda: f"{what} within {timeout:g} s"):
            if event is None:
                raise RigError(f"the guest went away: {what}")
            seen(event)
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



class FarEnd:
    """The board's side of a line: reads what the guest sends, freely, at a rate, or not at all.
    QEMU's devices send as fast as they are read, so the rate read here is the line's speed."""

    BURST = 16  # bytes a paced reader may take at once after a pause, as a UART's FIFO

    def __init__(self, sock, name):
        self.sock = sock
        self.name = name
        self.data = bytearray()
        self.last_byte = None  # when the last byte came
        self.rate = None  # None: as fast as it comes; 0: not at all; else bytes a second
        self.lock = threading.Condition()
        sock.setblocking(False)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        tokens, then = 0.0, time.monotonic()
        while True:
            with self.lock:
                rate = self.rate
            now = time.monotonic()
            if rate is None:
                want = 65536
                select.select([self.sock], [], [], 0.05)
            elif rate == 0:
                tokens, then = 0.0, now
                time.sleep(0.005)
                continue
            else:
                tokens = min(tokens + rate * (now - then), max(self.BURST, rate * 0.01))
                then = now
                want = int(tokens)
                if want < 1:
                    time.sleep(0.002)
                    continue
            try:
                chunk = self.sock.recv(want)
            except BlockingIOError:
                if rate:
                    time.sleep(0.002)
                continue
            except OSError:
                return
            if not chunk:
                return
            if rate:
                tokens -= len(chunk)
            with self.lock:
                self.data += chunk
                self.last_byte = time.monotonic()
                self.lock.notify_all()

    def set_rate(self, rate):
        with self.lock:
            self.rate = rate

    def count(self):
        with self.lock:
            return len(self.data)

    def in_flight(self):
        """Bytes the guest has sent that wait in the socket, unread."""
        return struct.unpack("i", fcntl.ioctl(self.sock.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]

    def wait_count(self, count, timeout, what):
        deadline = time.monotonic() + timeout
        with self.lock:
            while len(self.data) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RigError(f"{what}: {len(self.data)} of {count} bytes on {self.name} after {timeout:g} s")
                self.lock.wait(left)

    def wait_quiet(self, quiet, timeout):
        """Waits until nothing has come for quiet seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                last = self.last_byte or 0
            if time.monotonic() - last >= quiet:
                return
            time.sleep(0.05)
        raise RigError(f"{self.name} did not fall quiet within {timeout:g} s")

    def stop_and_settle(self):
        """Stops reading and waits until the guest's bytes stop coming into the socket: then every
        byte that has left the guest's UART is counted here or waits in the socket."""
        self.set_rate(0)
        seen, since = -1, time.monotonic()
        deadline = since + 10
        while time.monotonic() < deadline:
            now_in = self.in_flight()
            if now_in != seen:
                seen, since = now_in, time.monotonic()
            elif time.monotonic() - since >= 0.5:
                return self.count() + seen
            time.sleep(0.02)
        raise RigError(f"{self.name} kept filling after the far end stopped reading")


def text_file(path, size):
    """Printable lines with their offsets in them, CR LF ends, no BEL: a wrong byte shows where."""
    out = bytearray()
    while len(out) < size:
        out += b"%08d the quick brown fox jumps over the lazy dog 0123456789\r\n" % len(out)
    out = bytes(out[:size])
    with open(path, "wb") as f:
        f.write(out)
    return out


class Rig:
    def __init__(self, guest, options):
        self.guest = guest
        self.options = options
        self.results = []
        self.uart = FarEnd(guest.uart, "ttyS1's far end")
        self.usb = FarEnd(guest.usb, "ttyUSB0's far end")
        self.messages = []

    # The program and its windows.

    def start(self, **env):
        # The sanitizers' options of a sanitized build, its suppressions among them, hold in the guest too.
        env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")})
        self.guest.output.clear()
        self.drain_events()
        answer = self.guest.request("start", timeout=150, program=self.options.program,
                                    driver=self.options.driver, env=env)
        return answer["ms"]

    def drive(self, line, timeout=STEP_TIMEOUT):
        answer = self.guest.request("driver", timeout=timeout + 5, line=line, wait=timeout)
        reply = answer["answer"]
        if not reply.startswith("ok"):
            raise RigError(f"{line}: {reply}")
        return reply[3:], answer["ms"]

    def click(self, name):
        return self.drive(f"click {name}")[1]

    def caption(self, name):
        return self.drive(f"caption {name}")[0].strip()

    def expect_caption(self, name, expected):
        seen = self.caption(name)
        if seen != expected:
            raise RigError(f"the {name} panel reads {seen!r}, not {expected!r}")

    def set_baud(self, baud):
        self.click("comset")
        for _ in range(4):
            if self.caption("baudrate") == str(baud):
                break
            self.click("baud")
        self.expect_caption("baudrate", str(baud))
        self.click("closy")

    def send_file(self, path):
        """Download in the top row (the line opens if it is closed), the path typed, Download in
        the frame."""
        self.click("send")
        self.drive(f"set Choose {path}")
        self.click("Download")

    def stalled_send(self, name, size, rate, read_first):
        """A send on ttyS1 read at rate until read_first bytes are in, then not read at all: returns
        the count of bytes that had left the UART once they stop coming."""
        path = os.path.join(self.options.work, name)
        text_file(path, size)
        self.uart.set_rate(rate)
        mark = self.uart.count()
        self.send_file(path)
        self.uart.wait_count(mark + read_first, 30, "the send did not start")
        return self.uart.stop_and_settle()

    def bytes_after(self, before):
        """Reads the line again: the bytes that left the UART after it was last counted."""
        self.uart.set_rate(None)
        self.uart.wait_quiet(1.5, 30)
        return self.uart.count() - before

    def drain_events(self):
        events = []
        while True:
            try:
                event = self.guest.events.get_nowait()
            except queue.Empty:
                return events
            if event is None:
                raise RigError("the guest went away")
            events.append(event)
            self.note(event)

    def note(self, event):
        if event["event"].startswith("message "):
            self.messages.append(event["event"][8:])

    def wait_event(self, prefix, timeout, what):
        return self.guest.wait_event(prefix, timeout, what, self.note)

    def stop(self):
        self.guest.request("stop")

    def row(self, name, check):
        started = time.monotonic()
        self.messages = []
        try:
            figures = check()
            self.drain_events()
            if self.messages:
                raise RigError(f"a message came: {self.messages[0]}")
            print(f"PASS {name}: {figures} ({time.monotonic() - started:.0f} s)", flush=True)
            self.results.append(True)
        except RigError as error:
            print(f"FAIL {name}: {error}", flush=True)
            if self.guest.output:
                print("  the program said:\n    " + "\n    ".join(self.guest.output[-20:]), flush=True)
            self.results.append(False)
        finally:
            self.uart.set_rate(None)
            self.usb.set_rate(None)
            try:
                self.stop()
            except RigError as error:
                print(f"  and the program could not be stopped: {error}", flush=True)

    # The rows.

    def rts_and_bar(self):
        """RTS up while the line is open; at 9600 baud the bar within 1 KiB of what the far end has
        read, and hidden within half a second of its last byte."""
        self.start(MCS52_COM1="/dev/ttyS1")
        self.click("talk")
        self.expect_caption("onoff", "ON")
        modem = self.guest.request("modem", path="/dev/ttyS1")
        if not modem["rts"]:
            raise RigError(f"RTS is down with the line open (DTR {'up' if modem['dtr'] else 'down'})")
        self.set_baud(9600)
        size = 12 * 1024
        content = text_file(os.path.join(self.options.work, "bar.txt"), size)
        self.uart.set_rate(960)
        mark = self.uart.count()
        self.send_file(os.path.join(self.options.work, "bar.txt"))
        self.wait_event("bar shown", 10, "the bar did not show")
        worst, samples = 0, 0
        deadline = time.monotonic() + size / 960 * 2 + 20
        while time.monotonic() < deadline:
            reply, _ = self.drive("bar")
            read = self.uart.count() - mark
            shown, value, steps = (int(x) for x in reply.split())
            if not shown:
                break
            samples += 1
            ahead = value * size // steps - read  # of the far end, in bytes
            if abs(ahead) > 1024:
                raise RigError(f"the bar shows {value * size // steps} bytes sent, the far end has read {read}")
            worst = ahead if abs(ahead) > abs(worst) else worst
            time.sleep(0.5)
        # Read twice a second through a send of 13 s, the bar must have been seen for most of it.
        if samples < 10:
            raise RigError(f"the bar was seen {samples} times in a send of {size / 960:.0f} s")
        hidden = self.wait_event("bar hidden", size / 960 * 2 + 20, "the bar was not hidden")
        self.uart.wait_count(mark + size, 20, "the file did not arrive")
        after = hidden["host_t"] - self.uart.last_byte
        if after > 0.5:
            raise RigError(f"the bar was hidden {after:.2f} s after the far end's last byte")
        if bytes(self.uart.data[mark:mark + size]) != content:
            raise RigError("the file arrived changed")
        return (f"RTS up; {samples} samples of the bar, at most {worst:+d} bytes from the far end's count; "
                f"hidden {after:+.2f} s from the last byte")

    def over(self):
        """Over mid-send at 1200 baud: the window answers within 500 ms and at most the UART's FIFO
        (16 bytes) leaves after the click."""
        self.start(MCS52_COM1="/dev/ttyS1")
        self.set_baud(1200)
        before = self.stalled_send("over.txt", 8 * 1024, 120, 600)
        clicked = time.monotonic()
        _, ms = self.drive("click Cancel", timeout=60)
        host_ms = (time.monotonic() - clicked) * 1000
        after = self.bytes_after(before)
        if ms > 500:
            raise RigError(f"the window answered Over after {ms:.0f} ms")
        if after > 16:
            raise RigError(f"{after} bytes left after Over was clicked")
        self.expect_caption("onoff", "OFF")
        return f"answered in {ms:.0f} ms ({host_ms:.0f} ms from the host), {after} byte(s) after the click"

    def end(self, how):
        """Exit, SIGTERM or the window closed mid-send: the program ends within 1 s and nothing is
        sent after."""
        self.start(MCS52_COM1="/dev/ttyS1")
        before = self.stalled_send("end.txt", 12 * 1024, 960, 1024)
        if how == "SIGTERM":
            ended = self.guest.request("end", signal="SIGTERM", wait=30, timeout=40)
        else:
            ended = self.guest.request("end", line="click EXIT" if how == "Exit" else "close", wait=30, timeout=40)
        after = self.bytes_after(before)
        if ended["ms"] > 1000:
            raise RigError(f"the program ended {ended['ms']} ms after {how}")
        if ended["status"] != 0:
            raise RigError(f"the program ended with status {ended['status']}")
        # The one byte QEMU's transmitter holds while the far end reads nothing had left the UART's
        # FIFO before the end; no flush recalls it.
        if after > 1:
            raise RigError(f"{after} bytes left after {how}")
        return f"ended in {ended['ms']} ms, status 0, {after} byte(s) after"

    def discovery(self):
        """A console on ttyS0, a UART on ttyS1 and the adapter: COM1 = ttyS1, COM2 = ttyUSB0."""
        console = self.guest.request("sh", command="cat /sys/class/tty/console/active")["out"].split()
        if "ttyS0" not in console:
            raise RigError(f"the guest's console is {console}, not ttyS0")
        up = self.start()
        self.click("comset")
        first = self.drive("tooltip portno")[0].split("\\n")[0]
        self.click("comport")
        self.expect_caption("portno", "COM2")
        second = self.drive("tooltip portno")[0].split("\\n")[0]
        if (first, second) != ("COM1 = /dev/ttyS1", "COM2 = /dev/ttyUSB0"):
            raise RigError(f"the COM panel says {first!r}, then {second!r}")
        return f"{first}, {second}; the window up {up} ms after the program's start"

    def unplug(self, when, click=None):
        """Takes the adapter away: one message, the line closed, the program idle. A click still
        under way is waited for once the adapter is gone."""
        self.guest.monitor("device_del", id="ftdi")
        self.guest.wait_device_deleted("ftdi", STEP_TIMEOUT)
        if click:
            self.guest.answer(click)
        first = self.wait_event("message ", 10, f"no message came for the unplug {when}")
        time.sleep(2)  # time for a second message to come, if one does
        self.drain_events()
        if len(self.messages) != 1:
            raise RigError(f"{len(self.messages)} messages for the unplug {when}: {self.messages}")
        self.expect_caption("onoff", "OFF")
        held = [f for f in self.guest.request("files")["files"] if "ttyUSB" in f]
        if held:
            raise RigError(f"the program still holds {held} after the unplug {when}")
        cpu = self.guest.request("cpu", seconds=2)["fraction"]
        if cpu > 0.1:
            raise RigError(f"the program uses {cpu:.0%} of a processor after the unplug {when}")
        self.drive("dismiss")
        self.messages = []
        time.sleep(1)  # a second message waiting behind the first would show now
        self.drain_events()
        if self.messages:
            raise RigError(f"another message came after the first for the unplug {when}: {self.messages}")
        return f"{first['event'][8:]!r}, {cpu:.0%} CPU"

    def plug(self):
        self.guest.request("wait_path", path="/dev/ttyUSB0", present=False, wait=10, timeout=15)
        self.guest.monitor("device_add", driver="usb-serial", bus="xhci.0", chardev="usb", id="ftdi",
                           **{"always-plugged": True})
        return self.guest.request("wait_path", path="/dev/ttyUSB0", present=True, wait=20, timeout=25)["ms"]

    def usb_unplug(self):
        """USB unplug mid-send and idle: one message, the line closed, no CPU; Terminal reopens the
        adapter after the plug and a 10 KiB send arrives exact."""
        self.start(MCS52_COM1="/dev/ttyUSB0")
        path = os.path.join(self.options.work, "usb-long.txt")
        size = 2 << 20
        text_file(path, size)
        mark = self.usb.count()
        # The adapter is read at 256 KiB a second here (8 s for the file); read as it comes, it
        # takes the file in a fraction of a second. QEMU's adapter waits for the far end with its
        # main loop held, a few milliseconds at a time at this pace. The unplug does not wait for
        # the click, which returns once the window has shown the file.
        self.usb.set_rate(256 * 1024)
        self.click("send")
        self.drive(f"set Choose {path}")
        click = self.guest.ask("driver", line="click Download", wait=STEP_TIMEOUT)
        self.usb.wait_count(mark + 64 * 1024, 60, "the send did not start")
        during = self.unplug("mid-send", click)
        self.usb.set_rate(None)
        sent = self.usb.count() - mark
        if sent >= size:
            raise RigError(f"the send was over before the unplug took effect")
        plugged = self.plug()
        self.click("talk")
        self.expect_caption("onoff", "ON")
        idle = self.unplug("with the line idle")
        self.plug()
        self.click("talk")
        self.expect_caption("onoff", "ON")
        path = os.path.join(self.options.work, "usb.txt")
        content = text_file(path, 10 * 1024)
        self.usb.wait_quiet(1, 10)
        mark = self.usb.count()
        self.send_file(path)
        self.usb.wait_count(mark + len(content), 30, "the 10 KiB send after the plug did not arrive")
        self.usb.wait_quiet(1, 10)
        arrived = bytes(self.usb.data[mark:])
        if arrived != content:
            where = next((i for i, (a, b) in enumerate(zip(arrived, content)) if a != b),
                         min(len(arrived), len(content)))
            raise RigError(f"the 10 KiB send arrived as {len(arrived)} bytes, first difference at {where}")
        return (f"mid-send ({sent} of {size} bytes gone): {during}; idle: {idle}; "
                f"ttyUSB0 back {plugged} ms after the plug; 10 KiB exact")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--rows", default="", help="comma-separated words: only the rows whose names hold one")
    parser.add_argument("--command", help="runs this shell command in the guest instead of the rows")
    options = parser.parse_args()
    # The guest sees the host's files at the same paths, from its own working directory.
    options.program, options.driver = os.path.abspath(options.program), os.path.abspath(options.driver)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("rig: ended by SIGTERM"))

    guest = Guest(options.work)
    started = time.monotonic()
    try:
        try:
            up = guest.boot()
        except RigError as error:
            print(f"FAIL: the guest did not come up: {error}")
            print("--- the guest's console, last lines:\n" + guest.console_tail())
            print("0 passed, 1 failed")
            return 1
        print(f"guest up in {up:.1f} s", flush=True)
        if options.command:
            answer = guest.request("sh", timeout=STEP_TIMEOUT * 10, command=options.command, wait=STEP_TIMEOUT * 9)
            print(answer["out"], end="")
            return answer["rc"]
        rig = Rig(guest, options)
        rows = [
            ("discovery", rig.discovery),
            ("RTS and the bar at 9600 baud", rig.rts_and_bar),
            ("Over at 1200 baud", rig.over),
            ("Exit mid-send", lambda: rig.end("Exit")),
            ("SIGTERM mid-send", lambda: rig.end("SIGTERM")),
            ("window closed mid-send", lambda: rig.end("close")),
            ("USB unplug", rig.usb_unplug),
        ]
        for name, check in rows:
            if not options.rows or any(word in name for word in options.rows.split(",")):
                rig.row(name, check)
    finally:
        guest.shut_down()
    passed = sum(rig.results)
    print(f"whole run {time.monotonic() - started:.0f} s")
    print(f"{passed} passed, {len(rig.results) - passed} failed")
    return 0 if passed == len(rig.results) else 1


if __name__ == "__main__":
    sys.exit(main())
