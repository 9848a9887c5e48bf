#!/usr/bin/python3
"""Checks THIRD-PARTY-NOTICES.txt against what the linker really put into the
Windows programs, read from the linker maps of ZTV.exe and ztv-cli.exe
(-Wl,-Map, made by the Windows build: cmake/WindowsPackages.cmake).

Every archive member and object file the linker took is matched against
RULES, which says which third-party component each is part of (or that it is
ZTV's own code). The check fails when
  * a linked library or object matches no rule (a new library came in: name
    it in RULES and give it an entry in the notices);
  * a component that is linked has no "Component:" entry in the notices, or
    its entry's "In:" line does not name exactly the programs it is in;
  * the notices name a component that no program links any more.

Usage: check_notices.py --notices THIRD-PARTY-NOTICES.txt MAP...
       (the program of a map is its file name: ZTV.map is ZTV.exe)
"""

import argparse
import os
import re
import sys

OWN = None  # ZTV's own code: no notice

QT = "Qt 6.4.2: Qt Core, Qt Gui, Qt Widgets and their Windows plug-ins"
QT_SERIAL = "Qt Serial Port 6.4.2"
QT_CHARTS = "Qt Charts 6.4.2"
ZLIB = "zlib 1.2.13"
PCRE2 = "PCRE2 10.40"
LIBPNG = "libpng 1.6.39"
FREETYPE = "FreeType"
HARFBUZZ = "HarfBuzz"
DOUBLE_CONVERSION = "double-conversion"
EASING = "Easing Equations by Robert Penner"
HASHES = "Hash functions in Qt Core: SHA-1, SHA-2 (RFC 6234), MD4, MD5, SHA-3 (Keccak), BLAKE2, SipHash"
TINYCBOR = "TinyCBOR"
UNICODE = "Unicode Character Database and Unicode CLDR"
MIME = "freedesktop.org shared MIME-info database"
MD4C = "MD4C"
SMOOTH_SCALING = "Smooth scaling algorithm (Imlib2)"
WEBGRADIENTS = "WebGradients"
XLSXWRITER = "libxlsxwriter 1.1.4"
MINIZIP = "Minizip"
TMPFILEPLUS = "tmpfileplus"
OPENWALL_MD5 = "Openwall MD5"
SQLITE = "SQLite 3.40.1"
MINGW = "MinGW-w64 runtime 10.0.0"
WINPTHREADS = "winpthreads (MinGW-w64)"
GCC = "GCC 12 runtime libraries: libstdc++, libgcc"

DOUBLE_CONVERSION_FILES = r"(bignum|bignum-dtoa|cached-powers|diy-fp|double-conversion|double-to-string|" \
                          r"fast-dtoa|fixed-dtoa|string-to-double|strtod)\.cc\.obj"
WINDOWS_IMPORT_LIBRARIES = (
    "advapi32 authz comdlg32 d2d1 d3d9 d3d11 dwmapi dwrite dxgi dxguid gdi32 imm32 kernel32 mpr "
    "netapi32 ole32 oleaut32 runtimeobject setupapi shcore shell32 shlwapi synchronization user32 "
    "userenv uuid uxtheme version winmm winspool ws2_32 wtsapi32").split()

# (archive file name, member) -> components; the first rule that matches
# wins. Objects linked directly (not from an archive) have the member None.
RULES = [
    # ZTV's own libraries and objects.
    (r"libztv_(?!xlsxwriter|sqlite).*\.a|objects\.a", r".*", [OWN]),
    # AUTOMOC's generated unit of our own targets (the resource object
    # library that qt_add_resources makes for the shell has one).
    (r"mocs_compilation\.cpp\.obj", None, [OWN]),
    # Qt Core with the third-party code compiled into its objects.
    (r"libQt6Core\.a", DOUBLE_CONVERSION_FILES, [QT, DOUBLE_CONVERSION]),
    (r"libQt6Core\.a", r"qeasingcurve\.cpp\.obj", [QT, EASING]),
    (r"libQt6Core\.a", r"(qcryptographichash|qhash)\.cpp\.obj", [QT, HASHES]),
    (r"libQt6Core\.a", r"qcborstream(reader|writer)\.cpp\.obj", [QT, TINYCBOR]),
    (r"libQt6Core\.a", r"(qstring|qlocale|qtimezoneprivate)\.cpp\.obj", [QT, UNICODE]),
    (r"libQt6Core\.a", r"qmimeprovider\.cpp\.obj", [QT, MIME]),
    (r"libQt6Gui\.a", r"md4c\.c\.obj", [MD4C]),
    (r"libQt6Gui\.a", r"qgrayraster\.c\.obj", [QT, FREETYPE]),
    (r"libQt6Gui\.a", r"qimagescale\.cpp\.obj", [QT, SMOOTH_SCALING]),
    (r"libQt6Gui\.a", r"qbrush\.cpp\.obj", [QT, WEBGRADIENTS]),
    (r"libQt6(Core|Gui|Widgets|EntryPoint)\.a", r".*", [QT]),
    (r"libqwindows\.a|libqwindowsvistastyle\.a|libqico\.a|libqgif\.a", r".*", [QT]),
    # Qt's resources and plug-in registrations, linked as objects.
    (r"(qrc_\w+|Q\w+Plugin_init)\.cpp\.obj", None, [QT]),
    (r"libQt6SerialPort\.a", r".*", [QT_SERIAL]),
    (r"libQt6Charts\.a", r".*", [QT_CHARTS]),
    # The libraries Qt bundles.
    (r"libQt6BundledZLIB\.a", r".*", [ZLIB]),
    (r"libQt6BundledPcre2\.a", r".*", [PCRE2]),
    (r"libQt6BundledLibpng\.a", r".*", [LIBPNG]),
    (r"libQt6BundledFreetype\.a", r".*", [FREETYPE]),
    (r"libQt6BundledHarfbuzz\.a", r".*", [HARFBUZZ]),
    # libxlsxwriter, built from its source, with what it bundles.
    (r"libztv_xlsxwriter\.a", r"(zip|ioapi|iowin32)\.c\.obj", [MINIZIP]),
    (r"libztv_xlsxwriter\.a", r"tmpfileplus\.c\.obj", [TMPFILEPLUS]),
    (r"libztv_xlsxwriter\.a", r"md5\.c\.obj", [OPENWALL_MD5]),
    (r"libztv_xlsxwriter\.a", r".*", [XLSXWRITER]),
    # SQLite, built from its amalgamation.
    (r"libztv_sqlite\.a", r".*", [SQLITE]),
    # Debian's zlib for MinGW (libz-mingw-w64-dev).
    (r"libz\.a", r".*", [ZLIB]),
    # The compiler's runtime and MinGW-w64's.
    (r"libstdc\+\+\.a|libgcc\.a|libgcc_eh\.a|crtbegin\.o|crtend\.o", r".*", [GCC]),
    (r"libpthread\.a|libwinpthread\.a", r".*", [WINPTHREADS]),
    (r"libmingw32\.a|libmingwex\.a|libmsvcrt\.a|libmoldname\.a|crt2\.o|dllcrt2\.o", r".*", [MINGW]),
    # Import libraries of Windows' own DLLs (made by MinGW-w64).
    (r"lib(%s)\.a" % "|".join(WINDOWS_IMPORT_LIBRARIES), r".*", [MINGW]),
]


def linked(map_path):
    """(archive file name, member or None) for everything the linker took."""
    items = set()
    with open(map_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    start = text.find("Archive member included to satisfy reference by file (symbol)")
    end = min(i for i in (text.find("\nDiscarded input sections"), text.find("\nAllocating common symbols"),
                          text.find("\nMemory Configuration"), len(text)) if i >= 0)
    if start >= 0:
        for line in text[start:end].splitlines()[1:]:
            m = re.match(r"^(\S.*?)\(([^()]*)\)$", line.rstrip())
            if m:
                items.add((os.path.basename(m.group(1)), m.group(2)))
    # Object files linked on their own (start-up code, resources, plug-in registrations).
    for m in re.finditer(r"^LOAD (\S+)$", text, re.M):
        path = m.group(1)
        if not path.endswith(".a"):
            items.add((os.path.basename(path), None))
    return items


def components_of(item):
    archive, member = item
    for archive_rule, member_rule, components in RULES:
        if not re.fullmatch(archive_rule, archive):
            continue
        if member is None and member_rule is None:
            return components
        if member is not None and member_rule is not None and re.fullmatch(member_rule, member):
            return components
        if member is None and member_rule == r".*":
            return components
    return None


def notices_entries(path):
    """{component: [programs of its "In:" line]}."""
    entries, current = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^Component: (.+?)\s*$", line)
            if m:
                current = m.group(1)
                entries[current] = None
                continue
            m = re.match(r"^In: (.+?)\s*$", line)
            if m and current is not None and entries[current] is None:
                entries[current] = sorted(p.strip() for p in m.group(1).split(","))
    return entries


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--notices", required=True)
    parser.add_argument("maps", nargs="+")
    args = parser.parse_args()

    problems = []
    in_programs = {}
    for map_path in args.maps:
        program = os.path.splitext(os.path.basename(map_path))[0] + ".exe"
        items = linked(map_path)
        if not items:
            problems.append(f"{map_path}: no linked files found (not a linker map?)")
        for item in sorted(items, key=lambda i: (i[0], i[1] or "")):
            components = components_of(item)
            if components is None:
                what = item[0] + (f"({item[1]})" if item[1] else "")
                problems.append(f"{program}: {what}: no component of the notices is known for it")
                continue
            for c in components:
                if c is not OWN:
                    in_programs.setdefault(c, set()).add(program)

    entries = notices_entries(args.notices)
    for component, programs in sorted(in_programs.items()):
        if component not in entries:
            problems.append(f"'{component}' is linked into {', '.join(sorted(programs))} "
                            f"but has no 'Component: {component}' entry in {args.notices}")
        elif entries[component] != sorted(programs):
            problems.append(f"'{component}': the notices say it is in {entries[component]}, "
                            f"the linker put it into {sorted(programs)}")
    for component in sorted(set(entries) - set(in_programs)):
        problems.append(f"the notices name '{component}', which no program links")

    for p in problems:
        print("FAIL " + p)
    if problems:
        sys.exit(1)
    print(f"ok   {len(in_programs)} third-party components, each with its entry in the notices:")
    for component, programs in sorted(in_programs.items()):
        print(f"     {component} ({', '.join(sorted(programs))})")


if __name__ == "__main__":
    main()
