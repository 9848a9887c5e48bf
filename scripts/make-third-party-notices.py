#!/usr/bin/python3
"""Writes THIRD-PARTY-NOTICES.txt: the third-party components inside the
Windows programs ZTV.exe and ztv-cli.exe (and so inside ZTV.msi and the
portable .zip), each with its copyright and licence text.

Which components there are, and in which program, comes from the linker maps
of the Windows build (tests/win/check_notices.py reads them, and the test
WindowsThirdPartyNotices fails when the file and the maps part ways). The
licence texts come from where Debian 12 keeps them: the copyright files of
the packages the build uses (qt6-base's for Qt's bundled code, the MinGW-w64
and GCC packages, libz-mingw-w64-dev), /usr/share/common-licenses, and
libxlsxwriter's License.txt in its source.

    scripts/make-third-party-notices.py BUILD_DIR > THIRD-PARTY-NOTICES.txt
"""

import os
import re
import sys
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "win"))
import check_notices as cn  # noqa: E402

QT_COPYRIGHT = "/usr/share/doc/libqt6core6/copyright"
MINGW_COPYRIGHT = "/usr/share/doc/mingw-w64-common/copyright"
GCC_COPYRIGHT = "/usr/share/doc/gcc-12-base/copyright"
XLSXWRITER_SOURCE = os.path.join(ROOT, "..", "shared", "libxlsxwriter", "libxlsxwriter-1.1.4-src.tar.xz")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def debian_licence(path, name):
    """The text of the stand-alone "License: name" paragraph of a Debian
    copyright file, unfolded."""
    lines = read(path).splitlines()
    for i, line in enumerate(lines):
        if line.strip() == f"License: {name}" and i + 1 < len(lines) and lines[i + 1].startswith(" "):
            body = []
            for text in lines[i + 1:]:
                if not text.startswith((" ", "\t")):
                    break
                text = text[1:]
                body.append("" if text.strip() == "." else text)
            return "\n".join(body).rstrip()
    raise SystemExit(f"no License: {name} in {path}")


def common_licence(name):
    return read(f"/usr/share/common-licenses/{name}").rstrip()


def xlsxwriter_licence():
    with tarfile.open(XLSXWRITER_SOURCE) as t:
        text = t.extractfile("libxlsxwriter-1.1.4/License.txt").read().decode("utf-8")
    text = text.replace("/**\n\n@page license License\n\n", "")
    text = re.sub(r"\nNext: @ref changes\n\*/\s*$", "\n", text)
    text = re.sub(r"@ref (\w+)", r"(libxlsxwriter's documentation: \1)", text)
    return text.strip()


def gcc_exception():
    text = read(GCC_COPYRIGHT)
    start = text.index("GCC RUNTIME LIBRARY EXCEPTION")
    end = text.index("presumption that third-party software is unaffected by the copyleft", start)
    end = text.index("\n", text.index("requirements of the license of GCC.", end))
    return text[start:end].rstrip()


BSD3 = None  # filled in main()


def entries():
    bsd3 = debian_licence(QT_COPYRIGHT, "BSD-3-clause")
    bsd2 = debian_licence(QT_COPYRIGHT, "BSD-2-clause")
    expat = debian_licence(QT_COPYRIGHT, "Expat")
    cc0 = common_licence("CC0-1.0")
    return [
        (cn.QT, "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only; used here under GPL-3.0",
         "Copyright (C) The Qt Company Ltd. and other contributors.\n"
         "https://www.qt.io/\n\n"
         "The modules Qt Core, Qt Gui and Qt Widgets, the Windows platform plug-in\n"
         "(qwindows), the Windows Vista style (qwindowsvistastyle) and the ICO and GIF\n"
         "image plug-ins, from Debian's source of qt6-base 6.4.2, linked statically.\n"
         "Qt is free software: you can redistribute it and/or modify it under the\n"
         "terms of the GNU General Public License version 3 as published by the Free\n"
         "Software Foundation (the text is in LICENSE.txt); it is also available\n"
         "under the GNU Lesser General Public License version 3 and the GNU General\n"
         "Public License version 2. Its source: https://download.qt.io/archive/qt/6.4/6.4.2/\n"
         "and Debian's source package qt6-base 6.4.2+dfsg."),
        (cn.QT_SERIAL, "LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only; used here under GPL-3.0",
         "Copyright (C) The Qt Company Ltd. and other contributors.\n\n"
         "Qt Serial Port is licensed like Qt (above); here under the GNU General\n"
         "Public License version 3 (LICENSE.txt). Source:\n"
         "https://download.qt.io/archive/qt/6.4/6.4.2/submodules/qtserialport-everywhere-src-6.4.2.tar.xz"),
        (cn.QT_CHARTS, "GPL-3.0-only",
         "Copyright (C) The Qt Company Ltd.\n\n"
         "Qt Charts is licensed under the GNU General Public License version 3 (the\n"
         "text is in LICENSE.txt); for that reason ZTV as a whole is conveyed under\n"
         "that licence. Source:\n"
         "https://download.qt.io/archive/qt/6.4/6.4.2/submodules/qtcharts-everywhere-src-6.4.2.tar.xz"),
        (cn.ZLIB, "Zlib",
         "Two copies: the one Qt bundles (\"1.2.13 (Qt)\") and Debian's zlib for\n"
         "MinGW-w64 (libz-mingw-w64-dev 1.2.13), which libxlsxwriter uses.\n\n"
         "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler\n\n"
         + debian_licence(QT_COPYRIGHT, "Zlib")),
        (cn.PCRE2, "BSD-3-Clause (sljit: BSD-2-Clause)",
         "Bundled with Qt. Copyright (c) 1997-2022 University of Cambridge; written by\n"
         "Philip Hazel. The just-in-time compiler support: Copyright (c) 2010-2022\n"
         "Zoltan Herczeg. sljit: Copyright 2009-2018 Zoltan Herczeg, 2013 Tilera\n"
         "Corporation.\n\n" + bsd3 + "\n\nsljit:\n\n" + bsd2),
        (cn.LIBPNG, "libpng-2.0",
         "Bundled with Qt.\n"
         "Copyright (c) 1995-2022 The PNG Reference Library Authors.\n"
         "Copyright (c) 2018-2022 Cosmin Truta.\n"
         "Copyright (c) 2000-2002, 2004, 2006-2018 Glenn Randers-Pehrson.\n"
         "Copyright (c) 1996-1997 Andreas Dilger.\n"
         "Copyright (c) 1995-1996 Guy Eric Schalnat, Group 42, Inc.\n\n"
         + debian_licence(QT_COPYRIGHT, "libpng")),
        (cn.FREETYPE, "FTL (FreeType License), chosen of FTL OR GPL-2.0-or-later",
         "The copy bundled with Qt, and Qt's anti-aliasing rasterizer (qgrayraster.c)\n"
         "taken from FreeType 2.\n"
         "Portions of this software are copyright (C) 1996-2022 The FreeType Project\n"
         "(www.freetype.org). All rights reserved.\n"
         "Copyright 1996-2022 David Turner, Robert Wilhelm, and Werner Lemberg.\n"
         "Parts (PCF, BDF support): Copyright 2000-2014 Francesco Zappa Nardelli,\n"
         "2000 Computing Research Labs, New Mexico State University, 1990-1998 The\n"
         "Open Group, under the MIT (Expat) licence below; gzip support: zlib (above).\n\n"
         + debian_licence(QT_COPYRIGHT, "FTL") + "\n\nMIT (Expat) licence of the PCF and BDF parts:\n\n" + expat),
        (cn.HARFBUZZ, "MIT (\"Old MIT\"); hb-ucd: ISC",
         "The copy bundled with Qt (HarfBuzz-NG).\n"
         "Copyright (C) 2010-2022 Google, Inc.; 2015-2020 Ebrahim Byagowi;\n"
         "2019-2020 Facebook, Inc.; 2012-2015 Mozilla Foundation; 2011 Codethink\n"
         "Limited; 2008-2010 Nokia Corporation and/or its subsidiary(-ies);\n"
         "2009 Keith Stribley; 2009 Martin Hosken and SIL International;\n"
         "2007 Chris Wilson; 2005-2006 Behdad Esfahbod; 2004-2010 Red Hat, Inc.;\n"
         "1998-2004 David Turner and Werner Lemberg; and others.\n"
         "hb-ucd.cc: Copyright (C) 2012 Grigori Goronzy.\n\n"
         + debian_licence(QT_COPYRIGHT, "Harfbuzz") + "\n\nhb-ucd.cc (ISC):\n\n"
         + debian_licence(QT_COPYRIGHT, "ISC")),
        (cn.DOUBLE_CONVERSION, "BSD-3-Clause",
         "Compiled into Qt Core. Copyright 2006-2012 the V8 project authors. All rights\n"
         "reserved.\n\n" + bsd3),
        (cn.EASING, "BSD-3-Clause",
         "Compiled into Qt Core (QEasingCurve). Copyright (c) 2001 Robert Penner. All\n"
         "rights reserved.\n\n" + bsd3),
        (cn.HASHES, "SHA-1: Qt's licence (above); SHA-2: BSD-3-Clause; MD4, MD5: public domain; "
                    "SHA-3, BLAKE2, SipHash: CC0-1.0",
         "Compiled into Qt Core (QCryptographicHash, QHash).\n"
         "SHA-1: based on the code of Dominik Reichl; licensed with Qt.\n"
         "SHA-2, from RFC 6234: Copyright (c) 2011 IETF Trust and the persons\n"
         "identified as authors of the code. All rights reserved. (BSD-3-Clause, below.)\n"
         "MD5: written by Colin Plumb in 1993, no copyright is claimed; placed in the\n"
         "public domain.\n"
         "MD4: written by Alexander Peslyak in 2001; placed in the public domain\n"
         "(or, where that is void, released under the terms: redistribution and use\n"
         "in source and binary forms, with or without modification, are permitted;\n"
         "there's ABSOLUTELY NO WARRANTY, express or implied).\n"
         "SHA-3 (Keccak reference code): by Guido Bertoni, Joan Daemen, Michael Peeters\n"
         "and Gilles Van Assche; dedicated to the public domain under CC0 1.0 (below).\n"
         "brg_endian.h: Copyright (c) 1998-2013, Brian Gladman, Worcester, UK:\n\n"
         + debian_licence(QT_COPYRIGHT, "brg-endian") + "\n\n"
         "BLAKE2 reference code: Copyright 2012, Samuel Neves; CC0 1.0 (below).\n"
         "SipHash: Copyright (c) 2012-2016 Jean-Philippe Aumasson, Daniel J. Bernstein;\n"
         "CC0 1.0 (below).\n\n"
         "BSD-3-Clause (RFC 6234):\n\n" + bsd3 + "\n\nCC0 1.0 Universal:\n\n" + cc0),
        (cn.TINYCBOR, "MIT",
         "Compiled into Qt Core (CBOR streams). Copyright (C) 2016-2019 Intel Corporation.\n\n" + expat),
        (cn.UNICODE, "Unicode-DFS-2016",
         "Data compiled into Qt Core: character properties and IDNA mappings (Unicode\n"
         "Character Database), locale data and Windows time-zone names (Unicode CLDR).\n"
         "Copyright (C) 1991-2022 Unicode, Inc. All rights reserved. Distributed under\n"
         "the Terms of Use in https://www.unicode.org/copyright.html.\n\n"
         + debian_licence(QT_COPYRIGHT, "Unicode")),
        (cn.MIME, "GPL-2.0-or-later; used here under GPL-3.0",
         "Compiled into Qt Core (QMimeDatabase): freedesktop.org.xml of the\n"
         "shared-mime-info project. Copyright (C) 2002-2022 the shared-mime-info\n"
         "contributors. Licensed under the GNU General Public License version 2 or\n"
         "(at your option) any later version; here under version 3 (LICENSE.txt)."),
        (cn.MD4C, "MIT",
         "Compiled into Qt Gui (Markdown in text documents).\n"
         "Copyright (c) 2016-2020 Martin Mitas.\n\n" + expat),
        (cn.SMOOTH_SCALING, "BSD-2-Clause",
         "Compiled into Qt Gui (smooth image scaling, qimagescale.cpp).\n"
         "Copyright (C) 2004, 2005 Daniel M. Duley. Imlib2 is (C) Carsten Haitzler and\n"
         "various contributors; the MMX code is by Willem Monsuwe.\n\n"
         + bsd2.replace("THE COPYRIGHT HOLDERS AND CONTRIBUTORS", "THE AUTHOR")),
        (cn.WEBGRADIENTS, "MIT",
         "Gradient presets compiled into Qt Gui (QGradient::Preset), from\n"
         "https://webgradients.com/. Copyright (c) 2017 itmeo.\n\n" + expat),
        (cn.XLSXWRITER, "BSD-2-Clause (FreeBSD)",
         "Built from its source (../shared/libxlsxwriter, the version of Debian 12),\n"
         "with one change: the workbook path is opened through the wide-character\n"
         "Win32 calls on MinGW (cmake/XlsxWriterMinGW.cmake). It uses its bundled\n"
         "minizip, tmpfileplus and Openwall MD5 (entries below), and FreeBSD's\n"
         "queue.h and tree.h; the optional emyg_dtoa is not built in. Its licence file:\n\n"
         + xlsxwriter_licence()),
        (cn.MINIZIP, "Zlib",
         "Bundled with libxlsxwriter (zlib's contrib/minizip).\n"
         "Copyright (C) 1998-2010 Gilles Vollant (minizip,\n"
         "http://www.winimage.com/zLibDll/minizip.html).\n"
         "Modifications for Zip64 support: Copyright (C) 2009-2010 Mathias Svensson\n"
         "(http://result42.com). Modifications of Unzip for Zip64: Copyright (C) 2007-2008\n"
         "Even Rouault.\n\n" + debian_licence(QT_COPYRIGHT, "Zlib")),
        (cn.TMPFILEPLUS, "MPL-2.0",
         "Bundled with libxlsxwriter (temporary files).\n"
         "Copyright (c) 2012-16 David Ireland, DI Management Services Pty Ltd\n"
         "<http://www.di-mgt.com.au/contact/>.\n"
         "This Source Code Form is subject to the terms of the Mozilla Public License,\n"
         "v. 2.0. Its source, unchanged, is part of libxlsxwriter's source\n"
         "(third_party/tmpfileplus in libxlsxwriter-1.1.4).\n\n" + common_licence("MPL-2.0")),
        (cn.OPENWALL_MD5, "Public domain (or a cut-down BSD licence)",
         "Bundled with libxlsxwriter (image de-duplication).\n"
         "This software was written by Alexander Peslyak in 2001. No copyright is\n"
         "claimed, and the software is hereby placed in the public domain. In case\n"
         "this attempt to disclaim copyright and place the software in the public\n"
         "domain is deemed null and void, then the software is Copyright (c) 2001\n"
         "Alexander Peslyak and it is hereby released to the general public under\n"
         "the following terms:\n\n"
         "Redistribution and use in source and binary forms, with or without\n"
         "modification, are permitted.\n\n"
         "There's ABSOLUTELY NO WARRANTY, express or implied."),
        (cn.SQLITE, "Public domain",
         "The amalgamation of SQLite 3.40.1 (sqlite3.c, the version of Debian 12's\n"
         "libsqlite3), made from Debian's source package (../shared/sqlite), compiled\n"
         "unchanged and linked statically (cmake/SQLiteMinGW.cmake): the archive of\n"
         "readings. SQLite is in the public domain; its authors' words in place of a\n"
         "legal notice:\n"
         "\n"
         "The author disclaims copyright to this source code. In place of\n"
         "a legal notice, here is a blessing:\n"
         "\n"
         "    May you do good and not evil.\n"
         "    May you find forgiveness for yourself and forgive others.\n"
         "    May you share freely, never taking more than you give."),
        (cn.MINGW, "ZPL-2.1, public domain and others (below)",
         "The start-up code, C library extensions and import libraries of MinGW-w64\n"
         "(Debian's mingw-w64-x86-64-dev 10.0.0), linked statically. Their copyright\n"
         "and licences as Debian's package states them:\n\n" + read(MINGW_COPYRIGHT).rstrip()),
        (cn.WINPTHREADS, "MIT (Expat); pthread.h: BSD-3-Clause (Lockless)",
         "POSIX threads for the C++ standard library, linked statically; from\n"
         "MinGW-w64 10.0.0 (Debian's mingw-w64-x86-64-dev). Copyright (c) 2011-2016\n"
         "mingw-w64 project; pthread.h: Copyright (c) 2010 Lockless Inc.; the licence\n"
         "texts are those of the winpthreads entries in the MinGW-w64 runtime's\n"
         "notice above.\n\n" + debian_licence(MINGW_COPYRIGHT, "expat")),
        (cn.GCC, "GPL-3.0-or-later WITH GCC-exception-3.1",
         "The C++ standard library and the compiler's support library of GCC 12.2\n"
         "(Debian's g++-mingw-w64-x86-64-posix), linked statically.\n"
         "Copyright (C) Free Software Foundation, Inc.\n"
         "They are licensed under the GNU General Public License version 3 (the text\n"
         "is in LICENSE.txt) with the GCC Runtime Library Exception:\n\n" + gcc_exception()),
    ]


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    build = sys.argv[1]
    maps = [os.path.join(build, "link-maps", m) for m in ("ZTV.map", "ztv-cli.map")]
    in_programs = {}
    for m in maps:
        program = os.path.splitext(os.path.basename(m))[0] + ".exe"
        for item in cn.linked(m):
            for c in cn.components_of(item) or []:
                if c is not cn.OWN:
                    in_programs.setdefault(c, set()).add(program)
    items = entries()
    known = {name for name, _, _ in items}
    missing = set(in_programs) - known
    if missing:
        raise SystemExit(f"no text for: {sorted(missing)}")

    rule = "=" * 78
    out = [
        "THIRD-PARTY NOTICES",
        "",
        "ZTV (ZTV.exe, ztv-cli.exe) for 64-bit Windows, as shipped in ZTV.msi and in",
        "ZTV-<version>-win64.zip. ZTV is free software under the GNU General Public",
        "License version 3 (GPL-3.0-only); the text is in LICENSE.txt beside this file.",
        "",
        "Both programs are single files: the third-party components below are linked",
        "into them statically. Each entry names the programs it is in, its licence,",
        "and its copyright and licence text. The list is checked against what the",
        "linker really put into the programs (the build's linker maps).",
        "",
        "Contents:",
    ]
    for name, licence, _ in items:
        if name in in_programs:
            out.append(f"  - {name} [{licence}]")
    for name, licence, text in items:
        if name not in in_programs:
            continue
        out += ["", "", rule, f"Component: {name}", f"In: {', '.join(sorted(in_programs[name]))}",
                f"Licence: {licence}", rule, "", text.rstrip()]
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
