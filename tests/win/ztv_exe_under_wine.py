#!/usr/bin/python3
"""ZTV.exe itself, started and driven under Wine against ztv-sim.

A virtual X server with a window manager carries the real window; the
simulator's pseudo-terminal is the Wine COM port COM5 (a dosdevices link);
fake_excel.dll, registered as "Excel.Application", takes the bank export.
The script plays the user with xdotool and checks what reaches the outside:

  * Ctrl+T sends the exact set-clock frame (the simulator's request log);
  * a double-click on the bank chooser asks for the first record of every
    bank (normal exchange);
  * ticking the log box writes ZTV.txt next to ZTV.exe, CR LF line ends;
  * closing writes the thirteen values under HKCU\\Software\\ZTV\\TFace, as
    registry strings, and a second start restores them, "FastExchange" among
    them;
  * with the fast exchange, a bank list and then Ctrl+R export bank 0: the
    title carries the date the list put into the chooser, and all 288 rows
    reach "Excel" as real numbers and dates, each checked against the bytes
    the simulator sent; then its charts (a chart per measurement over rows 3
    to 290, the dose rate's axis logarithmic), and Ctrl+G opens the chart
    window;
  * the archive of readings, %LOCALAPPDATA%\ZTV\archive.sqlite of the
    prefix, read back with Python's sqlite3: the exported bank's 288 records
    under the address of the export, each as the simulator sent it, and the
    first run's logged readings; the same bank again adds nothing.

A third start, with "Excel.Application" unregistered: Ctrl+R writes the bank
into a new .xlsx workbook in the prefix's documents folder instead, every row
read back with openpyxl and checked against the bytes the simulator sent.

With --cli, ztv-cli.exe then lists the banks on the same COM port and exports
bank 0 into an .xlsx workbook (a name outside the ANSI code page), checked
the same way.

Usage: ztv_exe_under_wine.py --exe ZTV.exe --sim ztv-sim --fake-excel DLL
       [--cli ztv-cli.exe] [--prefix WINEPREFIX] [--screenshot PNG]
       [--chart-screenshot PNG] [--keep DIR]
"""

import argparse
import datetime
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from real_desktop import Desktop, Wine, check, exit_with_checks, requests, wait_for  # noqa: E402


# ---------------------------------------------------------------- the instrument

def checksum(data):
    r, j = 0, 0
    if len(data) % 2:
        r, j = data[0], 1
    while j < len(data):
        r = ((r << 5) | (r >> 27)) & 0xFFFFFFFF
        r ^= (data[j] << 8) | data[j + 1]
        j += 2
    return r.to_bytes(4, "little")


def bcd(v):
    return (v // 10) * 16 + v % 10


def clock_frame(t):
    payload = bytes([1, 0, bcd(t.minute), bcd(t.hour), bcd(t.day), bcd(t.month), bcd(t.year - 2000)])
    header = bytes([255, 255, 255, 1, 1, 1, 8, 1, len(payload), 0])
    return header + checksum(header) + payload + checksum(payload)


def dose_text(word):
    """The dose rate's decimal number M x 10^(E-2); Excel gets the double nearest to it."""
    m = word & 0x3FF
    e = -((((~word) & 0xFFFF) >> 10) + 1) if word & 0x8000 else (word >> 10) & 0x1F
    return repr(float(f"{m}e{e - 2}"))


def from_bcd(b):
    return (b >> 4) * 10 + (b & 15)


def ole_date(year, month, day, hour, minute):
    stamp = datetime.datetime(year, month, day, hour, minute)
    delta = stamp - datetime.datetime(1899, 12, 30)
    return delta.days + delta.seconds / 86400.0


# ---------------------------------------------------------------- the fake Excel

def excel_cells(path):
    """(row, column) -> (member, value text) of every put on book2.sheet1."""
    cells = {}
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return cells, []
    for line in lines:
        m = re.match(r"^book2\.sheet1\.R(\d+)C(\d+)\.(\w+)=(.*)$", line)
        if m:
            cells[(int(m.group(1)), int(m.group(2)), m.group(3).lower())] = m.group(4)
    return cells, lines


def r8(text):
    m = re.match(r"^<R8 (.*)>$", text or "")
    return float(m.group(1)) if m else None


def date_value(text):
    m = re.match(r"^<DATE (.*)>$", text or "")
    return float(m.group(1)) if m else None


# ---------------------------------------------------------------- the operations

FIRST_RECORDS = [1 + 288 * b for b in range(10)]


def bank_list(window, sim_log_path, earlier):
    """Double-click the chooser; the first record of every bank is asked for
    after the `earlier` read requests of the run so far."""
    window.click(*BANK_CHOOSER, repeat=2)
    asked = lambda: [r[2] for r in requests(sim_log_path) if r[1] == "cmd 6"][earlier:]
    listed = wait_for(lambda: asked() == FIRST_RECORDS, 60)
    check(bool(listed), "a double-click on the chooser asks for the first record of every bank")
    time.sleep(1.5)  # the list is filled after the last reply


def export_bank(window, sim_log_path, excel_log_path, timeout):
    """Ctrl+R with bank 0 in the chooser: every row checked against the bytes
    the simulator sent for that record."""
    window.key("ctrl+r")
    done = wait_for(lambda: (290, 5, "value") in excel_cells(excel_log_path)[0], timeout, 1)
    check(bool(done), "Ctrl+R writes the 288th row of bank 0")
    cells, calls = excel_cells(excel_log_path)
    check("create" in calls, "the export started a new \"Excel.Application\"")
    check(any(re.match(r'^app\.visible=true$', c, re.I) for c in calls), "and made it visible")
    title = cells.get((1, 2, "value"), "")
    check(title == '"Отчёт по ZTV на  20.05.2024"',
          "the title carries the date the bank list put into the chooser: " + title)
    sent = {r[2]: r[3] for r in requests(sim_log_path) if r[1] == "cmd 6" and r[2]}
    rows_ok = 0
    for n in range(1, 289):
        tx = sent.get(n, b"")
        row = n + 2
        if len(tx) != 31:
            continue
        minute, hour, day, month, year = (from_bcd(b) for b in tx[16:21])
        flow = tx[21] | tx[22] << 8
        temp = tx[23] | tx[24] << 8
        dose = tx[25] | tx[26] << 8
        index = tx[14] | tx[15] << 8
        good = (
            abs((date_value(cells.get((row, 1, "value"))) or -1)
                - ole_date(2000 + year, month, day, hour, minute)) < 1e-9
            and r8(cells.get((row, 2, "value"))) == flow / 100
            and r8(cells.get((row, 3, "value"))) == temp
            and r8(cells.get((row, 4, "value"))) == float(dose_text(dose))
            and r8(cells.get((row, 5, "value"))) == index)
        rows_ok += good
        if not good and rows_ok + 5 > n:
            print(f"     row {row}: {[cells.get((row, c, 'value')) for c in range(1, 6)]} "
                  f"for {tx.hex(' ')}")
    check(rows_ok == 288, f"all 288 rows match the simulator's records ({rows_ok} do)")
    midnight = cells.get((3, 1, "numberformat"), "")
    later = cells.get((4, 1, "numberformat"), "")
    check(midnight != "" and "h" not in midnight.lower() and "h" in later.lower(),
          f"time stamps carry the user's formats: {midnight} / {later}")
    # The charts after the last row: the time column and each measurement's,
    # rows 3 to 290, the dose rate's axis logarithmic.
    def charted():
        found = [c for c in excel_cells(excel_log_path)[1] if ".SetSourceData(" in c]
        return found if len(found) == 3 else None
    sources = wait_for(charted, 30, 0.5) or []
    check([re.sub(r"^.*Range\((.*)\)>\)$", r"\1", c) for c in sources]
          == ["$A$3:$A$290,$B$3:$B$290", "$A$3:$A$290,$C$3:$C$290", "$A$3:$A$290,$D$3:$D$290"],
          "the export charts rows 3 to 290, a chart per measurement: " + "; ".join(sources))
    calls = excel_cells(excel_log_path)[1]
    check(any(re.search(r"\.axis2\.ScaleType=-4133$", c) for c in calls),
          "the dose rate's chart has a logarithmic axis")


def xlsx_rows(path):
    """(title, title font size, {row: (A..E values)}, A3's number format) of the
    workbook's first sheet, read with openpyxl."""
    import openpyxl
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    rows = {}
    for row in sheet.iter_rows(min_row=1):
        values = tuple(c.value for c in row[:5])
        if any(v is not None for v in values):
            rows[row[0].row] = values
    title = sheet["B1"]
    return title.value, title.font.sz, rows, sheet["A3"].number_format


def check_workbook(path, sim_log_path, what):
    """Every one of the 288 rows of bank 0 in the workbook at `path`, as real
    numbers and dates, equal to what the simulator sent for that record."""
    title, size, rows, stamp_format = xlsx_rows(path)
    check(str(title).startswith("Отчёт по ZTV на  ") and size == 14,
          f"{what}: the title in 14 points: {title!r} ({size})")
    headers = ("Дата, время", "Скорость потока, м/с", "Температура, К", "Мощность дозы, Зв/ч",
               "Индекс записи")
    check(rows.get(2) == headers, f"{what}: the headers in row 2: {rows.get(2)}")
    sent = {r[2]: r[3] for r in requests(sim_log_path) if r[1] == "cmd 6" and r[2]}
    rows_ok = 0
    for n in range(1, 289):
        tx = sent.get(n, b"")
        if len(tx) != 31:
            continue
        minute, hour, day, month, year = (from_bcd(b) for b in tx[16:21])
        expected = (datetime.datetime(2000 + year, month, day, hour, minute),
                    (tx[21] | tx[22] << 8) / 100, tx[23] | tx[24] << 8,
                    float(dose_text(tx[25] | tx[26] << 8)), tx[14] | tx[15] << 8)
        got = rows.get(n + 2)
        good = got is not None and got[0] == expected[0] and all(
            isinstance(v, (int, float)) and v == e for v, e in zip(got[1:], expected[1:]))
        rows_ok += good
        if not good and rows_ok + 5 > n:
            print(f"     row {n + 2}: {got} for {tx.hex(' ')}")
    check(rows_ok == 288 and len(rows) == 290,
          f"{what}: all 288 rows match the simulator's records as numbers and dates "
          f"({rows_ok} do, {len(rows)} rows)")
    check("yyyy" in stamp_format.lower(), f"{what}: time stamps as dates: {stamp_format}")


def local_app_data_archive(prefix):
    """The prefix's %LOCALAPPDATA%\ZTV\archive.sqlite (made by ZTV.exe), after
    removing any left by an earlier run."""
    users = os.path.join(prefix, "drive_c", "users")
    found = [os.path.join(users, u, "AppData", "Local") for u in sorted(os.listdir(users))
             if u != "Public" and os.path.isdir(os.path.join(users, u, "AppData", "Local"))]
    if not found:
        return None
    folder = os.path.join(found[0], "ZTV")
    shutil.rmtree(folder, ignore_errors=True)
    return os.path.join(folder, "archive.sqlite")


def archived(path):
    """(address, source, position, record index, raw words) of every reading
    in the archive at `path`, in time order."""
    import sqlite3
    if not path or not os.path.exists(path):
        return []
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        return db.execute("SELECT address, source, position, record_index, raw_flow, "
                          "raw_temperature, raw_dose FROM readings ORDER BY stamp, source").fetchall()
    finally:
        db.close()


def check_archive(path, sim_log_path, log_lines):
    """Bank 0 exported at 1.2.3, each record as the simulator sent it, and the
    first run's logged readings at the default address."""
    rows = archived(path)
    bank = [r for r in rows if r[1] == 1]
    logged = [r for r in rows if r[1] == 2]
    check(len(bank) == 288 and all(r[0] == (1 << 16) | (2 << 8) | 3 for r in bank),
          f"ZTV.exe archives the bank's 288 records at 1.2.3 in {path} ({len(bank)} there)")
    sent = {r[2]: r[3] for r in requests(sim_log_path) if r[1] == "cmd 6" and r[2]}
    good = 0
    for _, _, position, index, flow, temp, dose in bank:
        tx = sent.get(position, b"")
        good += (len(tx) == 31 and index == (tx[14] | tx[15] << 8) and flow == (tx[21] | tx[22] << 8)
                 and temp == (tx[23] | tx[24] << 8) and dose == (tx[25] | tx[26] << 8))
    check(good == 288, f"each archived record is what the simulator sent ({good} are)")
    check(len(logged) == log_lines and all(r[0] == 0xFFFFFF for r in logged),
          f"and the {log_lines} readings logged at 255.255.255 ({len(logged)} there)")


def real_documents_folder(prefix):
    """The prefix's documents folder, made a folder of its own: Wine links it
    to the Unix home, where the tests must not write."""
    users = os.path.join(prefix, "drive_c", "users")
    found = [os.path.join(users, u, "Documents") for u in sorted(os.listdir(users))
             if u != "Public" and os.path.lexists(os.path.join(users, u, "Documents"))]
    if not found:
        return None
    documents = found[0]
    if os.path.islink(documents):
        os.remove(documents)
    os.makedirs(documents, exist_ok=True)
    for old in os.listdir(documents):
        if old.startswith("ZTV банк") and old.endswith(".xlsx"):
            os.remove(os.path.join(documents, old))
    return documents


# ---------------------------------------------------------------- the window

class ZtvWindow:
    def __init__(self, desktop, wine, folder, excel_log):
        self.desktop, self.wine, self.folder = desktop, wine, folder
        self.proc = wine.start("ZTV.exe", cwd=folder, output=os.path.join(folder, "..", "wine.out"),
                               ZTV_FAKE_EXCEL_LOG=excel_log)
        self.wid = None

    def find(self, timeout=60):
        def search():
            out = self.desktop.run("xdotool", "search", "--onlyvisible", "--name", "^ZTV$")
            ids = out.stdout.split()
            return ids[-1] if ids else None
        self.wid = wait_for(search, timeout, 0.1)
        if self.wid:
            self.desktop.run("xdotool", "windowactivate", "--sync", self.wid)
            time.sleep(0.5)
        return self.wid

    def key(self, *keys):
        self.desktop.run("xdotool", "windowactivate", "--sync", self.wid)
        self.desktop.run("xdotool", "key", "--clearmodifiers", *keys)

    def type(self, text):
        self.desktop.run("xdotool", "type", "--delay", "30", text)

    def click(self, x, y, repeat=1):
        self.desktop.run("xdotool", "windowactivate", "--sync", self.wid)
        self.desktop.run("xdotool", "mousemove", "--window", self.wid, str(x), str(y), "click",
                         "--repeat", str(repeat), "--delay", "80", "1")

    def geometry(self):
        out = self.desktop.run("xdotool", "getwindowgeometry", "--shell", self.wid)
        values = dict(line.split("=", 1) for line in out.stdout.split() if "=" in line)
        return int(values.get("X", -1)), int(values.get("Y", -1))

    def wait_closed(self, timeout=30):
        try:
            self.proc.wait(timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


# The window's controls in client coordinates, under the menu bar (its height
# under Wine is about 20 pixels; every target is taller than the uncertainty).
MENU = 21
BANK_CHOOSER = (200, MENU + 90 + 10)       # CB_Bank: group box at 176,8, box at 8,82, 121 x 21
LOG_BOX = (30, MENU + 136 + 24 + 8)        # CB_ReadToFile: group box at 8,136, box at 8,24


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--fake-excel", required=True)
    parser.add_argument("--cli", help="ztv-cli.exe, run against the same COM port at the end")
    parser.add_argument("--prefix", default=os.environ.get("WINEPREFIX"))
    parser.add_argument("--screenshot")
    parser.add_argument("--chart-screenshot", help="the chart window after the export, as PNG")
    parser.add_argument("--keep")
    args = parser.parse_args()
    if not args.prefix:
        sys.exit("no Wine prefix: --prefix or WINEPREFIX")
    for tool in ("Xvfb", "openbox", "xdotool", "wine"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (scripts/setup.sh windows windesktop)")

    work = tempfile.mkdtemp(prefix="ztv-wine-")
    app = os.path.join(work, "app")
    os.makedirs(app)
    shutil.copy(args.exe, os.path.join(app, "ZTV.exe"))
    sim_log_path = os.path.join(work, "sim.log")
    excel_log_path = os.path.join(work, "excel.log")
    com5 = os.path.join(args.prefix, "dosdevices", "com5")

    desktop = Desktop()
    wine = Wine(args.prefix, desktop.display)
    sim = None
    window = None
    wine.start_server()
    try:
        # The instrument on COM5.
        sim = subprocess.Popen([args.sim, "--link", os.path.join(work, "ztv-port"), "--log",
                                sim_log_path, "--any-address", "--quiet", "--time-limit", "900"],
                               stdout=subprocess.PIPE, text=True)
        device = sim.stdout.readline().split(":", 1)[1].strip()
        if os.path.lexists(com5):
            os.remove(com5)
        os.symlink(device, com5)

        wine.no_crash_dialog()
        # "Excel.Application" is our fake; the user's settings start empty.
        wine.run("regsvr32", "/s", args.fake_excel)
        wine.run("reg", "delete", r"HKCU\Software\ZTV", "/f")
        excel_log = wine.windows_path(excel_log_path)
        archive = local_app_data_archive(args.prefix)
        check(archive is not None, "the prefix has a local application data folder")

        # ------------------------------------------------ first run
        window = ZtvWindow(desktop, wine, app, excel_log)
        if not check(window.find(), "ZTV.exe shows its main window"):
            return
        # The focus starts in the port box: COM5 replaces COM1.
        window.key("End", "shift+Home")
        window.type("COM5")

        # Set the clock.
        before = datetime.datetime.now()
        window.key("ctrl+t")
        clock = wait_for(lambda: [r for r in requests(sim_log_path) if r[1] == "cmd 8"], 20)
        after = datetime.datetime.now()
        if check(bool(clock), "Ctrl+T reaches the instrument on COM5"):
            rx, _, _, tx = clock[0]
            expected = {clock_frame(before), clock_frame(after)}
            check(rx in expected, "the set-clock frame is exact: " + rx.hex(" ").upper())
            check(len(tx) == 14, "the instrument acknowledged it")

        # The bank list, with the normal exchange.
        bank_list(window, sim_log_path, 0)

        # Logging every second.
        window.click(*LOG_BOX)
        log_path = os.path.join(app, "ZTV.txt")
        wait_for(lambda: os.path.exists(log_path) and open(log_path, "rb").read().count(b"\r\n") >= 3,
                 30)
        window.click(*LOG_BOX)
        time.sleep(1.5)
        data = open(log_path, "rb").read() if os.path.exists(log_path) else b""
        lines = data.split(b"\r\n")
        check(len(lines) >= 4 and lines[-1] == b"", f"ZTV.txt next to ZTV.exe, CR LF lines: {data[:80]!r}")
        line_form = re.compile(rb"^\d\d\.\d\d\.\d{4}( \d{1,2}:\d\d:\d\d)? \d+(\.\d+)? -?\d+ \S+$")
        check(all(line_form.match(l) for l in lines[:-1]) and b"\n" not in data.replace(b"\r\n", b""),
              "each line is date and time, flow, temperature - 273, dose rate")
        log_lines = len(lines) - 1

        # Close; the settings go to the registry.
        window.key("ctrl+x")
        check(window.wait_closed(), "Ctrl+X ends ZTV.exe")
        stored = wine.registry(r"HKCU\Software\ZTV\TFace")
        names = {"FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos(1280x1024)",
                 "MinMaxPos", "NormPos(1280x1024)", "NormPos", "Visible", "LE_DeviceAdr_Text",
                 "CB_ComPort_Text", "Edit_Time_Caption", "RxSpE_AutoTime_Value"}
        check(names <= set(stored), "closing writes the thirteen values: " + ", ".join(sorted(stored)))
        check(all(t == "REG_SZ" for t, _ in stored.values()), "all of them registry strings")
        check(stored.get("CB_ComPort_Text", ("", ""))[1] == "COM5", "the port box text is kept")

        # ------------------------------------------------ second run
        # Stored values to restore, the fast exchange among them; the
        # simulator answers any address.
        key = r"HKCU\Software\ZTV\TFace"
        for name, data in (("NormPos(1280x1024)", "120,90,607,388"), ("NormPos", "120,90,607,388"),
                           ("LE_DeviceAdr_Text", "1.2.3"), ("RxSpE_AutoTime_Value", "7"),
                           ("FastExchange", "1")):
            wine.set_value(key, name, data)
        earlier = len([r for r in requests(sim_log_path) if r[1] == "cmd 6"])
        window = ZtvWindow(desktop, wine, app, excel_log)
        check(bool(window.find()), "ZTV.exe starts a second time")

        # The bank list and a whole bank with the fast exchange.
        started = time.monotonic()
        bank_list(window, sim_log_path, earlier)
        export_bank(window, sim_log_path, excel_log_path, 120)
        took = time.monotonic() - started
        check(took < 90, f"the fast exchange lists and exports a bank in {took:.0f} s")
        if args.screenshot:
            # The window with its frame, as the user sees it after the export.
            desktop.run("import", "-frame", "-window", window.wid, args.screenshot)

        # The chart window of the bank just read.
        window.key("ctrl+g")
        def chart_window():
            ids = desktop.run("xdotool", "search", "--onlyvisible", "--name", "^График$").stdout.split()
            return ids[-1] if ids else None
        chart = wait_for(chart_window, 30, 0.2)
        check(bool(chart), "Ctrl+G opens the chart window")
        if chart and args.chart_screenshot:
            desktop.run("xdotool", "windowactivate", "--sync", chart)
            time.sleep(1.5)
            desktop.run("import", "-frame", "-window", chart, args.chart_screenshot)

        window.key("ctrl+x")
        check(window.wait_closed(), "and closes again")
        again = wine.registry(key)
        left, top = (again.get("NormPos", ("", "x,x"))[1].split(",") + ["", ""])[:2]
        check((left, top) == ("120", "90"),
              "the second start placed the window where the settings said: " + again.get("NormPos", ("", ""))[1])
        check(again.get("LE_DeviceAdr_Text", ("", ""))[1] == "1.2.3"
              and again.get("RxSpE_AutoTime_Value", ("", ""))[1] == "7"
              and again.get("CB_ComPort_Text", ("", ""))[1] == "COM5"
              and again.get("FastExchange", ("", ""))[1] == "1",
              "and restored the address, the interval, the port and the fast exchange")
        check(again.get("Archive", ("", ""))[1] == "1", "the archive is on unless switched off")
        check_archive(archive, sim_log_path, log_lines)

        # ------------------------------------------------ third run: no Excel
        wine.run("regsvr32", "/u", "/s", args.fake_excel)
        documents = real_documents_folder(args.prefix)
        if check(documents is not None, "the prefix has a documents folder"):
            earlier = len([r for r in requests(sim_log_path) if r[1] == "cmd 6"])
            window = ZtvWindow(desktop, wine, app, excel_log)
            check(bool(window.find()), "ZTV.exe starts a third time")
            bank_list(window, sim_log_path, earlier)
            window.key("ctrl+r")
            books = lambda: [f for f in os.listdir(documents)
                             if f.startswith("ZTV банк 0 ") and f.endswith(".xlsx")]
            written = wait_for(lambda: books() and os.path.getsize(
                os.path.join(documents, books()[0])) > 0, 120, 1)
            if check(bool(written), "without Excel, Ctrl+R writes an .xlsx workbook into the "
                     f"documents folder: {books()}"):
                time.sleep(1)
                check_workbook(os.path.join(documents, books()[0]), sim_log_path,
                               "the workbook without Excel")
            window.key("ctrl+x")
            check(window.wait_closed(), "and closes a third time")
            check(len(archived(archive)) == 288 + log_lines,
                  f"the same bank again adds nothing to the archive ({len(archived(archive))} readings)")

        # ------------------------------------------------ the command line
        if args.cli:
            out = wine.run(args.cli, "banks", "--port", "COM5", "--fast", timeout=120)
            text = out.stdout.decode("utf-8", "replace").replace("\r", "")
            check(out.returncode == 0 and text.splitlines() == ["0: 20.05.2024", "3: 03.06.2024"],
                  f"ztv-cli.exe lists the banks on COM5 with the window's address: {text!r} "
                  f"(exit {out.returncode})")
            # A name outside the ANSI code page (1251 here).
            book = os.path.join(work, "Банк 0 Ωμέγα.xlsx")
            out = wine.run(args.cli, "export", "0", "--port", "COM5", "--fast", "-q", "-o",
                           wine.windows_path(book), timeout=120)
            check(out.returncode == 0 and os.path.exists(book),
                  f"ztv-cli.exe export writes an .xlsx workbook (exit {out.returncode}): "
                  f"{out.stderr.decode('utf-8', 'replace')!r}")
            if os.path.exists(book):
                check_workbook(book, sim_log_path, "ztv-cli.exe's workbook")
    finally:
        if window:
            window.kill()
        wine.run("regsvr32", "/u", "/s", args.fake_excel)
        if os.path.islink(com5):
            os.remove(com5)
        if sim:
            sim.send_signal(signal.SIGTERM)
            sim.wait(10)
        wine.stop_server()
        desktop.close()
        if args.keep:
            shutil.copytree(work, args.keep, dirs_exist_ok=True)
        shutil.rmtree(work, ignore_errors=True)

    exit_with_checks()


if __name__ == "__main__":
    main()
