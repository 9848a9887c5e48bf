#!/usr/bin/python3
"""ztv-cli archive export of 1,100,000 readings into an .xlsx workbook.

A worksheet holds 1,048,576 rows: the period goes on in a second worksheet,
each with the title (saying which part) and the headers, and every reading
is there once, in order. The readings come into the archive through the
program's own import of a log it could have written (one a minute).

Usage: long_xlsx_test.py ZTV-CLI WORK-FOLDER
"""
import datetime
import os
import shutil
import subprocess
import sys
import time

import openpyxl

READINGS = 1_100_000
PER_SHEET = 1_048_576 - 2  # the title and the headers on each sheet
FIRST = datetime.datetime(2026, 12, 17, 0, 0, 0)


def stamp(i):
    return FIRST + datetime.timedelta(minutes=i)


def temperature(i):
    return i % 1000  # °C in the log, +273 K in the workbook


def run(program, args, env):
    done = subprocess.run([program] + args, env=env, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def main():
    program, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, LC_ALL="ru_RU.UTF-8", XDG_CONFIG_HOME=work + "/config",
               XDG_DATA_HOME=work + "/data", XDG_RUNTIME_DIR=work)
    started = time.monotonic()
    log = os.path.join(work, "ZTV.txt")
    with open(log, "w", newline="") as f:
        for i in range(READINGS):
            t = stamp(i)
            date = t.strftime("%d.%m.%Y")
            when = date if (t.hour, t.minute) == (0, 0) else f"{date} {t.hour}:{t.minute:02}:00"
            f.write(f"{when} 1.5 {temperature(i)} 1E-7\r\n")
    archive = os.path.join(work, "archive.sqlite")
    status, _, err = run(program, ["archive", "import", log, "--archive", archive, "-q"], env)
    assert status == 0, err
    imported = time.monotonic()

    book = os.path.join(work, "period.xlsx")
    status, out, err = run(program, ["archive", "export", "--archive", archive, "-o", book], env)
    assert status == 0, err
    assert out == book + "\n", out
    assert err == f"Показаний: {READINGS}\n", err
    exported = time.monotonic()

    workbook = openpyxl.load_workbook(book, read_only=True)
    assert workbook.sheetnames == ["Sheet1", "Часть 2 из 2"], workbook.sheetnames
    first = 0
    for part, sheet in enumerate(workbook.worksheets, start=1):
        rows = 0
        for row in sheet.iter_rows(values_only=True):
            rows += 1
            if rows == 1:
                assert row[1].endswith(f" (часть {part} из 2)"), row[1]
                assert row[1].startswith("Архив ZTV 255.255.255: 17.12.2026 – "), row[1]
            elif rows == 2:
                assert row[0] == "Дата, время" and row[5] == "Источник", row
            elif rows in (3,) or rows % 100_000 == 0:
                i = first + rows - 3
                assert row[0] == stamp(i), (part, rows, row)
                assert row[2] == temperature(i) + 273, (part, rows, row)
            last = row
        count = rows - 2
        i = first + count - 1
        assert last[0] == stamp(i) and last[2] == temperature(i) + 273, (part, rows, last)
        print(f"{sheet.title}: {count} readings, rows {rows}")
        first += count
        if part == 1:
            assert count == PER_SHEET, count
    assert first == READINGS, first
    read = time.monotonic()
    print(f"import {imported - started:.1f} s, export {exported - imported:.1f} s, "
          f"reading back {read - exported:.1f} s, file {os.path.getsize(book)} bytes")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
