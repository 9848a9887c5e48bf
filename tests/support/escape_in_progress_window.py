#!/usr/bin/python3
"""Esc pressed in the progress window the way a user presses it.

The tool runs in a real window on a virtual X server with a window manager
(Xvfb, openbox): the native build, or ZTV.exe under Wine (--wine-prefix).
Its port is a silent ztv-sim (every request unanswered, so each exchange
waits its full reply time of 7 to 10 seconds). A double-click on the bank
chooser starts the bank list; while the first exchange still waits for its
reply, a real key press (XTEST, through the X server and the system's own
input path, as a keyboard gives it) of Esc goes to the progress window, which
has the keyboard focus. Checked, from the simulator's request log and the
screen:

  * no request for another record is sent after the key: the exchange under
    way ends with its own re-sends and the list stops before the next bank;
  * the progress window is gone and the error box reads
    "Обмен прерван пользователем." under the title "ZTV" (under Wine copied
    with Ctrl+C, as Windows' message boxes allow; on Linux read as a screen
    reader reads it, through the accessibility bus), and on Linux the status
    line stays empty;
  * both within the rest of that one exchange.

Every wait is bounded; a run takes about 20 seconds natively and a minute
under Wine (most of it the prefix's first start).

Usage: escape_in_progress_window.py --exe ZTV|ZTV.exe --sim ztv-sim
       [--wine-prefix PREFIX] [--screenshot PNG]
Exit status 77 (skipped) when the desktop tools are missing.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from real_desktop import (Accessibility, Desktop, Wine, check, exit_with_checks,  # noqa: E402
                          records_asked, wait_for)

PROGRESS_TITLE = "Считывание информации"
ABORTED = "Обмен прерван пользователем."
# The bank chooser in the main window's client coordinates, under the menu bar
# (about 20 pixels; the chooser is 21 high): group box at 176,8, box at 8,82.
BANK_CHOOSER = (200, 21 + 90 + 10)
# One exchange with a silent instrument: six reply windows, a frame each.
FRAMES_PER_EXCHANGE = 6


def start_tool(args, desktop, work, accessibility):
    """The tool, started on the desktop with settings of the run's own; its
    process and the text to type into the port box."""
    app = os.path.join(work, "app")
    os.makedirs(app)
    output = os.path.join(work, "tool.out")
    if args.wine_prefix:
        wine = Wine(args.wine_prefix, desktop.display)
        shutil.copy(args.exe, os.path.join(app, "ZTV.exe"))
        proc = wine.start("ZTV.exe", cwd=app, output=output)
        return proc, "COM5"
    env = dict(os.environ, DISPLAY=desktop.display, QT_QPA_PLATFORM="xcb",
               XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_RUNTIME_DIR=os.path.join(work, "runtime"),
               LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8", **accessibility.env())
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    shutil.copy(args.exe, os.path.join(app, "ZTV"))
    with open(output, "ab") as out:
        proc = subprocess.Popen([os.path.join(app, "ZTV")], cwd=app, env=env, stdout=out,
                                stderr=out)
    return proc, os.path.join(work, "ztv-port")


def error_box_text(args, desktop, box, accessibility):
    """The error box's title and text as the system gives them to a program."""
    if args.wine_prefix:
        # Windows' message boxes copy their title and text with Ctrl+C.
        desktop.run("xdotool", "windowactivate", "--sync", box)
        desktop.run("xdotool", "key", "--clearmodifiers", "ctrl+c")
        wait_for(lambda: "ZTV" in desktop.clipboard(), 5)
        text = desktop.clipboard().replace("\r", "")
        return ("ZTV" if "\nZTV\n" in text else text), text
    # On Linux the box's label, as a screen reader finds it in the box.
    nodes = accessibility.nodes()
    alert = ("alert", "alert message")  # the role's name, older and newer
    titles = [name for roles, role, name in nodes if role in alert]
    texts = [name for roles, role, name in nodes if roles[-1:] and roles[-1] in alert and role == "label"]
    return " ".join(titles), " ".join(texts)


def status_line(accessibility):
    """The status line's text (Linux: through the accessibility tree)."""
    nodes = accessibility.nodes()
    return [name for roles, role, name in nodes if roles[-1:] == ("status bar",) and role == "label"]


def run(args, desktop, work, sim_log_path, accessibility):
    tool, port = start_tool(args, desktop, work, accessibility)
    try:
        main = wait_for(lambda: desktop.windows("ZTV"), 60, 0.1)
        if not check(bool(main), "the tool shows its main window"):
            return
        main = main[-1]
        desktop.run("xdotool", "windowactivate", "--sync", main)
        time.sleep(0.5)
        # The focus starts in the port box: the silent instrument's port.
        desktop.run("xdotool", "key", "--clearmodifiers", "End", "shift+Home")
        desktop.run("xdotool", "type", "--delay", "30", port)
        desktop.run("xdotool", "mousemove", "--window", main, str(BANK_CHOOSER[0]),
                    str(BANK_CHOOSER[1]), "click", "--repeat", "2", "--delay", "80", "1")

        # The first bank's exchange has started; the progress window, shown and
        # activated before it, holds the keyboard focus.
        first = wait_for(lambda: records_asked(sim_log_path), 20)
        if not check(first[:1] == [1], f"the bank list asks for record 1 first: {first}"):
            return
        progress = wait_for(lambda: desktop.windows(PROGRESS_TITLE), 5, 0.1)
        if not check(bool(progress), "the progress window is shown"):
            return
        focused = wait_for(lambda: desktop.active_window() in progress, 5, 0.1)
        check(bool(focused), "the progress window has the keyboard focus")

        desktop.run("xdotool", "key", "Escape")
        pressed = time.monotonic()
        asked_before = records_asked(sim_log_path)
        check(set(asked_before) == {1} and len(asked_before) < FRAMES_PER_EXCHANGE,
              f"Esc went while the first exchange waited for its reply: {asked_before}")

        # The error box: a second window titled "ZTV", over the main window.
        box = wait_for(lambda: [w for w in desktop.windows("ZTV") if w != main], 25, 0.1)
        took = time.monotonic() - pressed
        check(bool(box), f"the error box appears ({took:.1f} s after the key)")
        # The rest of the exchange under way: at most its full reply wait of
        # 10 seconds, and less since it had started before the key.
        check(took < 11, "within the rest of the exchange that was under way")
        time.sleep(2)  # a request sent against the rule would be in the log by now
        asked = records_asked(sim_log_path)
        check(set(asked) == {1},
              f"no request for another record after the key (asked for: {asked})")
        check(len(asked) <= FRAMES_PER_EXCHANGE,
              f"the exchange under way sent its re-sends only: {len(asked)} frames")
        check(not desktop.windows(PROGRESS_TITLE), "the progress window is hidden")
        if box:
            if args.screenshot:
                desktop.run("import", "-window", "root", args.screenshot)
            title, text = error_box_text(args, desktop, box[0], accessibility)
            check(title == "ZTV" and ABORTED in text,
                  f"the error box reads \"{ABORTED}\" under the title \"ZTV\": {title!r}, {text!r}")
            if accessibility:
                # Cleared as the list started; the cancel writes nothing there.
                status = status_line(accessibility)
                check(bool(status) and all(t == "" for t in status),
                      f"the status line stays empty: {status}")
            desktop.run("xdotool", "windowactivate", "--sync", box[0])
            desktop.run("xdotool", "key", "--clearmodifiers", "Return")
            closed = wait_for(lambda: box[0] not in desktop.windows("ZTV"), 10)
            check(bool(closed), "Enter closes the error box")
        desktop.run("xdotool", "windowactivate", "--sync", main)
        desktop.run("xdotool", "key", "--clearmodifiers", "ctrl+x")
        try:
            tool.wait(20)
        except subprocess.TimeoutExpired:
            check(False, "Ctrl+X ends the tool")
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--wine-prefix")
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    if args.wine_prefix:
        args.wine_prefix = os.path.abspath(args.wine_prefix)
    tools = ["Xvfb", "openbox", "xdotool"] + (["wine", "xclip"] if args.wine_prefix else
                                               ["dbus-daemon", "/usr/libexec/at-spi-bus-launcher"])
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        print("skipped: " + ", ".join(missing) + " missing (scripts/setup.sh windesktop)")
        sys.exit(77)

    work = tempfile.mkdtemp(prefix="ztv-escape-")
    sim_log_path = os.path.join(work, "sim.log")
    desktop = Desktop()
    wine = Wine(args.wine_prefix, desktop.display) if args.wine_prefix else None
    com5 = os.path.join(args.wine_prefix, "dosdevices", "com5") if wine else None
    sim = None
    accessibility = None
    try:
        if not wine:
            accessibility = Accessibility()
        if wine:
            wine.start_server()
            wine.no_crash_dialog()
            wine.run("reg", "delete", r"HKCU\Software\ZTV", "/f")
        # The silent instrument, for at most the run's length.
        sim = subprocess.Popen([args.sim, "--link", os.path.join(work, "ztv-port"), "--log",
                                sim_log_path, "--fault", "silence", "--quiet",
                                "--time-limit", "300"], stdout=subprocess.PIPE, text=True)
        device = sim.stdout.readline().split(":", 1)[1].strip()
        if com5:
            if os.path.lexists(com5):
                os.remove(com5)
            os.symlink(device, com5)
        run(args, desktop, work, sim_log_path, accessibility)
    finally:
        if com5 and os.path.islink(com5):
            os.remove(com5)
        if sim:
            sim.send_signal(signal.SIGTERM)
            sim.wait(10)
        if wine:
            wine.stop_server()
        if accessibility:
            accessibility.close()
        desktop.close()
        shutil.rmtree(work, ignore_errors=True)

    exit_with_checks()


if __name__ == "__main__":
    main()
