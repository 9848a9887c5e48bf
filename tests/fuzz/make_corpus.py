#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets (corpus/<target>/): the worked
example frames of the protocol and a few typical inputs of each target."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def checksum(data: bytes) -> int:
    r, j = 0, 0
    if len(data) % 2:
        r, j = data[0], 1
    while j < len(data):
        r = ((r << 5) | (r >> 27)) & 0xFFFFFFFF
        r ^= data[j] << 8 | data[j + 1]
        j += 2
    return r


def field(data: bytes) -> bytes:
    return struct.pack("<I", checksum(data))


def frame(dest, src, command, payload: bytes, flag=1) -> bytes:
    header = bytes(dest) + bytes(src) + bytes([command, flag]) + struct.pack("<H", len(payload))
    out = header + field(header)
    if payload:
        out += payload + field(payload)
    return out


def record(index, time5, flow, temp, dose) -> bytes:
    payload = struct.pack("<H", index) + bytes(time5) + struct.pack("<HHH", flow, temp, dose)
    return frame((1, 1, 1), (255, 255, 255), 6, payload)


def write(target, name, data: bytes):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


request1 = bytes.fromhex("FFFFFF010101060102002F46748001000001 0000".replace(" ", ""))
clock = bytes.fromhex("FFFFFF01010108010700 2F837580 01005923311205 25900500".replace(" ", ""))
ack = bytes.fromhex("010101FFFFFF08010000207C1113")
rec = record(1, (0x30, 0x10, 0x20, 0x05, 0x24), 1230, 293, 0xF87B)
assert frame((255, 255, 255), (1, 1, 1), 6, b"\x01\x00") == request1
assert frame((255, 255, 255), (1, 1, 1), 8, bytes.fromhex("01005923311205")) == clock

write("accept_reply", "request-record-1", request1)
write("accept_reply", "request-clock", clock)
write("accept_reply", "ack14", ack)
write("accept_reply", "record31", rec)
write("accept_reply", "short13", rec[:13])
write("accept_reply", "double62", rec + rec)
write("accept_reply", "ack-trailing", ack + b"\x55\xAA\x00")

write("frame_builder", "default-record-1", b"\x0b255.255.255\x06\x01\x01\x00")
write("frame_builder", "clock", b"\x0b255.255.255\x08\x01" + bytes.fromhex("01005923311205"))
write("frame_builder", "blanks", b"\x07 1.2.3 \x06\x01\x00\x00")
write("frame_builder", "wrapping", b"\x0d100.200.250.1\x06\x01\x40\x0b")
write("frame_builder", "signs", b"\x08300.1.-1\x06\x01\x21\x0a")
write("frame_builder", "malformed", b"\x041..3\x06\x01\x00\x00")

write("decode_record", "record", rec)
write("decode_record", "midnight", record(2, (0, 0, 0x20, 0x05, 0x24), 0, 0, 0))
write("decode_record", "empty-month", record(3, (0x30, 0x10, 0x20, 0xFF, 0x24), 1, 2, 3))
write("decode_record", "all-ffff", record(4, (0x30, 0x10, 0x20, 0x05, 0x24), 0xFFFF, 0xFFFF, 0xFFFF))
write("decode_record", "month-13", record(5, (0x30, 0x10, 0x20, 0x13, 0x04), 1, 2, 3))
write("decode_record", "feb-29-2005", record(6, (0, 0, 0x29, 0x02, 0x05), 1, 2, 0x8001))
write("decode_record", "max-dose", record(7, (0x59, 0x23, 0x31, 0x12, 0x99), 65535, 65535, 0x7FFF))


def number_input(value, word, date6, short_pattern, long_pattern):
    out = struct.pack("<d", value) + struct.pack("<H", word) + bytes(date6) + b"\x00\x00"
    for p in (short_pattern, long_pattern):
        out += bytes([len(p)]) + p
    return out


write("number_text", "flow", number_input(12.3, 0xF019, (24, 4, 19, 14, 5, 9),
                                          b"dd.MM.yyyy", b"H:mm:ss"))
write("number_text", "tiny", number_input(2.5e-5, 0xE464, (4, 1, 28, 0, 0, 0),
                                          b"d MMMM yyyy 'r.'", b"hh:mm AP"))
write("number_text", "huge", number_input(1.023e32, 0x7FFF, (5, 11, 30, 23, 59, 59),
                                          b"dddd, d MMM yy", b"HH:mm:ss.zzz t"))
write("number_text", "edge", number_input(99999999999999.95, 0x8001, (0, 0, 0, 12, 0, 0),
                                          b"''''d'", b"a A ap"))


def settings_input(values: dict, rest=b""):
    names = ["FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos(1280x1024)",
             "MinMaxPos", "NormPos(1280x1024)", "NormPos", "Visible", "LE_DeviceAdr_Text",
             "CB_ComPort_Text", "Edit_Time_Caption", "RxSpE_AutoTime_Value"]
    out = b""
    for n in names:
        if n in values:
            v = values[n].encode()
            out += b"\x01" + bytes([len(v)]) + v
        else:
            out += b"\x00"
    return out + rest


write("form_storage", "saved", settings_input({
    "FormVersion": "0", "Flags": "0", "ShowCmd": "1", "PixelsPerInch": "96",
    "MinMaxPos(1280x1024)": "-1,-1,-1,-1", "MinMaxPos": "-1,-1,-1,-1",
    "NormPos(1280x1024)": "120,80,609,363", "NormPos": "120,80,609,363", "Visible": "0",
    "LE_DeviceAdr_Text": "255.255.255", "CB_ComPort_Text": "/dev/ttyUSB0",
    "Edit_Time_Caption": "20.05.2024 14:05:09", "RxSpE_AutoTime_Value": "60"}))
write("form_storage", "odd-values", settings_input({
    "FormVersion": "-1", "NormPos": " 10 ,, 20 x", "RxSpE_AutoTime_Value": "2.5e3",
    "LE_DeviceAdr_Text": "\t 1.2.3 \n"}, b"1e-400"))
write("form_storage", "intervals", settings_input({
    "RxSpE_AutoTime_Value": "2000000000", "PixelsPerInch": "120",
    "NormPos(1280x1024)": "2147483647,2147483647,0,0"}, b" -0.5 "))


# log_import: a byte choosing the importing computer's date forms (0 Russian,
# 1 US, 2 month names; 0x80 also reads the bytes again and again as a long
# file), a byte choosing the pieces the file is handed over in, the file.
def log_input(forms, pieces, text: bytes):
    return bytes([forms, pieces]) + text


write("log_import", "russian", log_input(0, 7,
      b"17.12.2026 20:45:16 1.23 20 1.5E-7\r\n"
      b"17.12.2026 20:45:17 655.35 -273 0\r\n"
      b"18.12.2026 0 12.3 15 2.5E-5\r\n"
      b"18.12.2026 12.3 15 2.5E-5\r\n"))
write("log_import", "cp1251-bom", log_input(0, 3,
      b"\xEF\xBB\xBF17.12.2026 20:45:16 1 2 3\n"
      b"\xcf\xf0\xe8\xe1\xee\xf0 \xed\xe5 \xee\xf2\xe2\xe5\xf7\xe0\xe5\xf2\n"
      b"17.12.2026 20:45:16 700 2 1E-7\n\n  \t\n"))
write("log_import", "us-iso-c", log_input(1, 40,
      b"12/17/2026 8:45:16 PM 1.5 15 1E-7\n"
      b"2026-12-17 20:45:16 0.01 65262 1.023E32\n"
      b"17 Dec 2026 20:45:16 0 -1 1E-34\n"
      b"12/17/2026 12:00:00 AM 1 1 nan\n"))
write("log_import", "month-names", log_input(2, 1,
      "17 декабря 2026 20:45 1 2 0\n17 ДЕКАБРЯ 2026 1 2 0\n29 февраля 2025 1 2 0\n"
      .encode()))
write("log_import", "long-line", log_input(0x80, 200, b"17.12.2026 20:45:16 " + b"9" * 600))
# Long lines of two-byte characters, their 4096th byte in the middle of one.
write("log_import", "long-utf8", log_input(0x80, 33, "Ж".encode() * 100 + b"a"))
write("log_import", "long-cp1251", log_input(0x80, 64, b"\xc6" * 100 + b"\r"))
write("log_import", "values", log_input(0, 9,
      b"17.12.2026 20:45:16 -0 0 0\n17.12.2026 20:45:16 1e-400 0 1e400\n"
      b"17.12.2026 20:45:16 inf 99999999999999999999 -1E-7\n"))


# command_line: a byte (bit 0: the build writes no .xlsx), then the arguments,
# each ended by a NUL byte.
def command_line(*arguments, no_xlsx=False):
    return bytes([1 if no_xlsx else 0]) + b"\0".join(a.encode() for a in arguments)


write("command_line", "export", command_line(
    "export", "3", "-o", "bank.xlsx", "--port=/dev/ttyUSB0", "--address", "1.2.3", "--fast",
    "--give-up-after", "0", "--force", "--archive", "a.sqlite"))
write("command_line", "export-all", command_line(
    "--all", "export", "-odir", "--format=csv", "--bom", "--port-wait=86400", "-q", "--no-archive"))
write("command_line", "log", command_line(
    "log", "--interval", "1000000000", "--count=5", "--output", "ZTV.txt", "--json"))
write("command_line", "set-clock", command_line("set-clock", "--time", "2024-02-29T23:59"))
write("command_line", "archive-export", command_line(
    "archive", "export", "--from", "2026-03-10", "--to=2026-03-10 10:30", "-o", "-",
    "--format", "JSON", "--address=255.255.255", "--archive=postgresql://u@h/db"))
write("command_line", "archive-import", command_line(
    "archive", "--", "import", "-file.txt", "--address", "1.1.1"))
write("command_line", "archive-misc", command_line(
    "archive", "check", "--json", "--archive", "host=h dbname=d", "init-server"))
write("command_line", "help", command_line("read", "--help", "--version", "-h", "banks"))
write("command_line", "bad", command_line(
    "ports", "--time=2099-12-31 23:59:59", "--to", "2026-13-01", "--count", "0", "-x",
    no_xlsx=True))
# Lines one step from another outcome: a word changed or left out turns a
# usage error into a command, or a command into an error.
write("command_line", "address-list", command_line("archive", "list", "--address", "1.2.3"))
write("command_line", "bom-json", command_line("export", "1", "-o", "a.json", "--bom"))
write("command_line", "no-bom-format", command_line("export", "1", "--format", "json", "--no-bom"))
write("command_line", "import-from", command_line("archive", "import", "f.txt", "--from", "2026-01-01"))
write("command_line", "to-before-from", command_line(
    "archive", "export", "--from", "2026-03-10", "--to", "2026-03-09", "--force", "--bom"))
write("command_line", "log-stdout", command_line("log", "-o", "-", "--interval", "5", "--count", "3"))
write("command_line", "all-stdout", command_line("export", "--all", "-o", "-", "--give-up-after=288"))
write("command_line", "clock-wait", command_line(
    "set-clock", "--time", "2023-02-29 10:00", "--port-wait", "0", "--fast"))
write("command_line", "server-read", command_line(
    "read", "--archive", "postgresql://x@y/z", "--no-archive", "--json"))
write("command_line", "init-json", command_line("archive", "init-server", "--json"))
write("command_line", "xlsx-stdout", command_line("export", "2", "-o", "-", "--format", "xlsx"))
