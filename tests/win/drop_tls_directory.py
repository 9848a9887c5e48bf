#!/usr/bin/python3
"""Clears the TLS directory entry of a PE image: drop_tls_directory.py DLL

Every DLL that MinGW links carries a TLS directory (the C runtime's
thread-exit callbacks). Wine 8 crashes (a page fault inside ntdll) when it
sets up static TLS for such a DLL loaded into a process that already runs
Qt's windows and has used a serial port, as ZTV.exe has by the time an export
looks "Excel.Application" up. fake_excel.dll is a test's stand-in that runs
on its caller's thread only, has no thread-local data and needs none of those
callbacks, so its directory entry is cleared and the loader skips TLS.
"""
import struct
import sys

path = sys.argv[1]
with open(path, "r+b") as f:
    image = bytearray(f.read())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE image")
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    tls = directories + 9 * 8  # IMAGE_DIRECTORY_ENTRY_TLS
    struct.pack_into("<II", image, tls, 0, 0)
    f.seek(0)
    f.write(image)
