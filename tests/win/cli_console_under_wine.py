#!/usr/bin/python3
"""ztv-cli.exe writing to a console, under Wine.

With its standard output on a terminal, Wine gives the program a console
(the stream answers GetConsoleMode), and what the program writes with
WriteConsoleW reaches the terminal as Wine's console draws it. The help must
come through whole: valid UTF-8 with its Cyrillic words, no replacement
characters, and Windows' ports and keys named.

Usage: cli_console_under_wine.py --cli ztv-cli.exe   (WINEPREFIX from the environment)
"""

import argparse
import os
import pty
import re
import select
import subprocess
import sys
import time


def run_on_terminal(args, timeout=120):
    master, slave = pty.openpty()
    process = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave, close_fds=True,
                               env=dict(os.environ, WINEDEBUG="-all"))
    os.close(slave)
    out = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.5)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        elif process.poll() is not None:
            break
    if process.poll() is None:
        process.kill()
    process.wait()
    os.close(master)
    return process.returncode, out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    args = parser.parse_args()
    status, out = run_on_terminal(["wine", args.cli, "--help"])
    failures = []
    try:
        text = out.decode("utf-8")
    except UnicodeDecodeError as e:
        text = out.decode("utf-8", "replace")
        failures.append(f"the console's output is no UTF-8: {e}")
    # What Wine's console adds for the terminal (cursor, colours) aside.
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", "", text).replace("\r", "")
    for expected in ["Использование: ztv-cli КОМАНДА", "Общие параметры команд, работающих с прибором:",
                     "порт (COM1, \\\\.\\COM10)", "Ctrl+C или Ctrl+Break", "«Быстрый обмен»"]:
        if expected not in text:
            failures.append(f"{expected!r} is not shown")
    for wrong in ["\ufffd", "/dev/ttyUSB0", "SIGTERM"]:
        if wrong in text:
            failures.append(f"{wrong!r} is shown")
    if status != 0:
        failures.append(f"exit status {status}")
    for f in failures:
        print("FAIL:", f)
    if failures:
        print(text)
        sys.exit(1)
    print("ok: the help reads whole on Wine's console")


if __name__ == "__main__":
    main()
