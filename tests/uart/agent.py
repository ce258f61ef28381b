# SPDX-License-Identifier: MIT
"""The rig's hands inside the guest: carries out the host's requests (start the program under its
driver, pass the driver a command, read a line's modem bits, a process's CPU time and open files,
end the program) and passes on what the driver reports by itself.

One JSON object a line over the virtio port named "rig": a request {"id", "op", ...} is answered
by {"id", ...}; {"event": ...} and {"output": ...} lines come when they come."""

import ctypes
import fcntl
import glob
import json
import os
import queue
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time

LIBC = ctypes.CDLL(None, use_errno=True)
SYS_PIDFD_GETFD = 438  # x86-64

# The driver's own answers are quick; a frozen window is what a late one shows.
DRIVER_TIMEOUT = 10.0


def control_port():
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for name_file in glob.glob("/sys/class/virtio-ports/*/name"):
            with open(name_file) as f:
                if f.read().strip() == "rig":
                    return "/dev/" + os.path.basename(os.path.dirname(name_file))
        time.sleep(0.1)
    sys.exit("agent: no virtio port named rig")


class Agent:
    def __init__(self, path):
        self.port = open(path, "r+b", buffering=0)
        self.write_lock = threading.Lock()
        self.program = None
        self.driver = None
        self.answers = queue.Queue()
        self.late = 0
        self.xvfb = None
        self.display = None

    def send(self, message):
        data = (json.dumps(message) + "\n").encode()
        with self.write_lock:
            self.port.write(data)

    # The driver's lines: "event ..." by itself, anything else answers the last command.
    def read_driver(self, sock):
        buffered = b""
        while True:
            try:
                chunk = sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.answers.put(None)
                return
            buffered += chunk
            while b"\n" in buffered:
                line, buffered = buffered.split(b"\n", 1)
                text = line.decode(errors="replace")
                if text.startswith("event "):
                    self.send({"event": text[6:], "t": time.monotonic()})
                else:
                    self.answers.put(text)

    def read_output(self, stream):
        for line in iter(stream.readline, b""):
            self.send({"output": line.decode(errors="replace").rstrip("\n")})

    def start_xvfb(self):
        if self.xvfb:
            return
        os.makedirs("/run/user/0", mode=0o700, exist_ok=True)
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def op_sh(self, request):
        done = subprocess.run(["sh", "-c", request["command"]], capture_output=True,
                              timeout=request.get("wait", 30))
        return {"rc": done.returncode, "out": (done.stdout + done.stderr).decode(errors="replace")}

    def op_start(self, request):
        self.op_stop({})
        self.start_xvfb()
        ours, theirs = socket.socketpair()
        env = {k: v for k, v in os.environ.items() if not k.startswith("MCS52_")}
        env.update({
            "DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb", "XDG_RUNTIME_DIR": "/run/user/0",
            "LD_PRELOAD": request["driver"], "MCS52_RIG_FD": str(theirs.fileno()),
        })
        env.update(request.get("env", {}))
        # A sanitized build wants its runtime first among the libraries; the driver comes before.
        # Its scan for leaks at the end (the rest of the suite does that) would count as the end's
        # time here, where a bound on that time is checked: several hundred ms under emulation.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
        started = time.monotonic()
        self.program = subprocess.Popen([request["program"]], env=env, pass_fds=[theirs.fileno()],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        theirs.close()
        self.driver = ours
        self.answers = queue.Queue()
        self.late = 0
        threading.Thread(target=self.read_driver, args=(ours,), daemon=True).start()
        threading.Thread(target=self.read_output, args=(self.program.stdout,), daemon=True).start()
        answer = self.answers.get(timeout=request.get("wait", 120))
        if answer != "ready":
            raise RuntimeError(f"the program did not come up: {answer!r}")
        return {"pid": self.program.pid, "ms": round((time.monotonic() - started) * 1000)}

    def op_driver(self, request):
        if not self.driver:
            raise RuntimeError("no program")
        started = time.monotonic()
        self.driver.sendall((request["line"] + "\n").encode())
        try:
            answer = self.answers.get(timeout=request.get("wait", DRIVER_TIMEOUT))
            while self.late and answer is not None:  # what came too late for the commands before
                self.late -= 1
                answer = self.answers.get(timeout=request.get("wait", DRIVER_TIMEOUT))
        except queue.Empty:
            self.late += 1
            raise RuntimeError(f"the window did not answer {request['line']!r} within "
                               f"{request.get('wait', DRIVER_TIMEOUT)} s")
        if answer is None:
            raise RuntimeError(f"the program went away during {request['line']!r}")
        return {"answer": answer, "ms": round((time.monotonic() - started) * 1000, 1)}

    # Ends the program by a signal or a command to the driver, and times it to its exit.
    def op_end(self, request):
        started = time.monotonic()
        if "signal" in request:
            self.program.send_signal(getattr(signal, request["signal"]))
        else:
            self.driver.sendall((request["line"] + "\n").encode())
        try:
            status = self.program.wait(timeout=request.get("wait", 10))
        except subprocess.TimeoutExpired:
            raise RuntimeError(f"the program did not end within {request.get('wait', 10)} s")
        ms = round((time.monotonic() - started) * 1000)
        self.program = None
        return {"ms": ms, "status": status}

    def op_stop(self, request):
        if self.program:
            self.program.kill()
            self.program.wait()
            self.program = None
        if self.driver:
            self.driver.close()
            self.driver = None
        return {}

    # The modem lines of the program's own descriptor for the line, taken with pidfd_getfd: an open
    # of the device here would raise RTS and DTR itself.
    def op_modem(self, request):
        pid = self.program.pid
        number = next((int(n) for n in os.listdir(f"/proc/{pid}/fd")
                       if self.target(pid, n) == request["path"]), None)
        if number is None:
            raise RuntimeError(f"the program has no descriptor for {request['path']}")
        pidfd = os.pidfd_open(pid)
        try:
            fd = LIBC.syscall(SYS_PIDFD_GETFD, pidfd, number, 0)
            if fd < 0:
                raise OSError(ctypes.get_errno(), "pidfd_getfd")
        finally:
            os.close(pidfd)
        try:
            bits = struct.unpack("i", fcntl.ioctl(fd, termios.TIOCMGET, struct.pack("i", 0)))[0]
        finally:
            os.close(fd)
        return {"rts": bool(bits & termios.TIOCM_RTS), "dtr": bool(bits & termios.TIOCM_DTR)}

    @staticmethod
    def target(pid, fd):
        try:
            return os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            return None

    def op_cpu(self, request):
        def ticks():
            with open(f"/proc/{self.program.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])  # utime, stime
        first, started = ticks(), time.monotonic()
        time.sleep(request["seconds"])
        used = (ticks() - first) / os.sysconf("SC_CLK_TCK")
        return {"fraction": round(used / (time.monotonic() - started), 3)}

    def op_files(self, request):
        pid = self.program.pid
        return {"files": [t for t in (self.target(pid, fd) for fd in os.listdir(f"/proc/{pid}/fd")) if t]}

    def op_wait_path(self, request):
        started = time.monotonic()
        while os.path.exists(request["path"]) != request["present"]:
            if time.monotonic() - started > request.get("wait", 30):
                raise RuntimeError(f"{request['path']} still {'missing' if request['present'] else 'there'}")
            time.sleep(0.05)
        return {"ms": round((time.monotonic() - started) * 1000)}

    def serve(self):
        self.send({"event": "agent up", "t": time.monotonic()})
        buffered = b""
        while True:
            chunk = self.port.read(65536)
            if not chunk:
                time.sleep(0.05)  # the host's end is not connected
                continue
            buffered += chunk
            while b"\n" in buffered:
                line, buffered = buffered.split(b"\n", 1)
                request = json.loads(line)
                try:
                    answer = getattr(self, "op_" + request["op"])(request)
                except Exception as error:  # each failure goes back to the host with its reason
                    answer = {"error": f"{type(error).__name__}: {error}"}
                answer["id"] = request["id"]
                self.send(answer)


if __name__ == "__main__":
    Agent(control_port()).serve()
