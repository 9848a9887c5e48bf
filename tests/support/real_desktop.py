"""What the scripts that drive the tool in a real window share: a virtual X
server with a window manager, Wine with a prefix of the script's own, the
checks they report, and the request log of ztv-sim (its --log lines)."""

import os
import re
import subprocess
import sys
import time

FAILURES = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)
    return condition


def exit_with_checks():
    """Ends the script: status 1 when a check failed."""
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed", flush=True)
        sys.exit(1)
    print("all checks passed", flush=True)
    sys.exit(0)


def wait_for(predicate, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Desktop:
    """Xvfb on a free display with openbox, as every desktop has a window manager."""

    def __init__(self):
        self.procs = []
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.procs.append(xvfb)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        env = dict(os.environ, DISPLAY=self.display)
        self.procs.append(subprocess.Popen(["openbox"], env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)

    def run(self, *args, timeout=30):
        env = dict(os.environ, DISPLAY=self.display)
        return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=timeout)

    def windows(self, name):
        """The visible windows whose title is exactly `name`, oldest first."""
        out = self.run("xdotool", "search", "--onlyvisible", "--name", "^" + name + "$")
        return out.stdout.split()

    def active_window(self):
        return self.run("xdotool", "getactivewindow").stdout.strip()

    def clipboard(self):
        """The text on the clipboard, as a program on this display reads it."""
        try:
            out = self.run("xclip", "-o", "-selection", "clipboard", timeout=5)
        except subprocess.TimeoutExpired:
            return ""
        return out.stdout if out.returncode == 0 else ""

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


class Wine:
    def __init__(self, prefix, display):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display,
                        LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8")
        self.prefix = prefix

    def run(self, *args, timeout=60, **extra):
        env = dict(self.env, **extra)
        return subprocess.run(["wine"] + list(args), env=env, capture_output=True, timeout=timeout)

    def start(self, *args, cwd=None, output=None, **extra):
        env = dict(self.env, **extra)
        out = open(output, "ab") if output else subprocess.DEVNULL
        return subprocess.Popen(["wine"] + list(args), env=env, cwd=cwd,
                                stdout=out, stderr=out)

    def start_server(self):
        """Makes the prefix on first use and starts its server, which runs
        until stop_server()."""
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            subprocess.run(["wineboot", "-i"], env=self.env, capture_output=True, timeout=300)
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=300)
        subprocess.run(["wineserver", "-p"], env=self.env)
        # Wine's own services start with the first program and outlive it: started
        # here, they hold none of the later programs' output pipes open.
        subprocess.run(["wine", "cmd", "/c", "exit"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def stop_server(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def no_crash_dialog(self):
        """A crash ends the program instead of opening Wine's crash dialog."""
        self.run("reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t",
                 "REG_DWORD", "/d", "0", "/f")

    def windows_path(self, path):
        out = subprocess.run(["winepath", "-w", path], env=self.env, capture_output=True, text=True)
        return out.stdout.strip()

    def registry(self, key):
        """The values under a key: name -> (type, data)."""
        out = self.run("reg", "query", key)
        values = {}
        for line in out.stdout.decode("utf-8", "replace").splitlines():
            m = re.match(r"^\s{4}(\S.*?)\s{4}(REG_\w+)\s{4}(.*)$", line.rstrip("\r"))
            if not m:
                m = re.match(r"^\s{4}(\S.*?)\s{4}(REG_\w+)\s*$", line.rstrip("\r"))
                if m:
                    values[m.group(1)] = (m.group(2), "")
                continue
            values[m.group(1)] = (m.group(2), m.group(3))
        return values

    def set_value(self, key, name, data):
        self.run("reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", data, "/f")


class Accessibility:
    """The accessibility tree (AT-SPI over D-Bus) of the programs started with
    env(): a session bus of its own, on which Qt on Linux describes every
    widget of a program with its role and its text, as a screen reader reads
    them. Needs Debian's dbus-daemon, at-spi2-core and python3-dbus."""

    def __init__(self):
        import dbus  # only here: the Wine scripts need none of it
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        session = dbus.bus.BusConnection(self.address)
        # Started now, so that a program finds it at its start.
        a11y = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
            dbus_interface="org.a11y.Bus")
        self.bus = dbus.bus.BusConnection(a11y)
        self.session = session
        self.dbus = dbus

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def nodes(self, depth_limit=12):
        """(path of roles, role, name) of every accessible object on the desktop."""
        found = []

        def walk(name, path, roles):
            obj = self.bus.get_object(name, path, introspect=False)
            try:
                text = obj.Get("org.a11y.atspi.Accessible", "Name",
                               dbus_interface="org.freedesktop.DBus.Properties", timeout=2)
                role = obj.GetRoleName(dbus_interface="org.a11y.atspi.Accessible", timeout=2)
                children = obj.GetChildren(dbus_interface="org.a11y.atspi.Accessible", timeout=2)
            except self.dbus.DBusException:
                return
            found.append((roles, str(role), str(text)))
            if len(roles) < depth_limit:
                for child_name, child_path in children:
                    walk(child_name, child_path, roles + (str(role),))

        walk("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", ())
        return found

    def close(self):
        self.bus.close()
        self.session.close()
        self.daemon.terminate()
        try:
            self.daemon.wait(5)
        except subprocess.TimeoutExpired:
            self.daemon.kill()


# ---------------------------------------------------------------- ztv-sim's log

def sim_log(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f]
    except FileNotFoundError:
        return []


def hex_bytes(text):
    return bytes(int(b, 16) for b in text.split()) if text.strip() not in ("", "-") else b""


def requests(path):
    """(rx, command, record, tx) for every request the simulator logged."""
    out = []
    for line in sim_log(path):
        fields = [f.strip() for f in line.split("|")]
        if len(fields) < 7 or not fields[1].startswith("rx "):
            continue
        record = fields[3].split()[-1]
        out.append((hex_bytes(fields[1][3:]), fields[2], None if record == "-" else int(record),
                    hex_bytes(fields[6][3:])))
    return out


def records_asked(path):
    """The record number of every read request, in order."""
    return [r[2] for r in requests(path) if r[1] == "cmd 6"]
