#!/usr/bin/python3
"""Dumps the first worksheet of an .xlsx workbook as JSON, for the tests.

An independent reader: openpyxl, not the library that wrote the file.
Output: {"sheets": n, "cells": {"B1": {"value": ..., "type": "str|float|datetime",
"size": font size, "format": number format}, ...}, "charts": [...]}
Each chart, read from the package's xl/charts/chartN.xml as Excel reads it:
{"type": "scatterChart", "title": ..., "anchor": {"col": c, "row": r} (from 0),
"blanks": dispBlanksAs or null (Excel's default: gap), "series": [{"name":
formula, "x": formula, "y": formula}], "axes": [{"kind": "valAx|dateAx|catAx",
"position": "b|l|...", "logBase": n or null, "min": x or null, "max": x or
null, "format": number format or null, "crosses": ... or null}]}.
"""
import datetime
import json
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

import openpyxl

C = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
XDR = "{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}"


def number(text):
    return float(text) if text is not None else None


def attr(element, path):
    found = element.find(path)
    return found.get("val") if found is not None else None


def charts(path):
    result = []
    with zipfile.ZipFile(path) as package:
        anchors = {}
        for name in package.namelist():
            if re.fullmatch(r"xl/drawings/drawing\d+\.xml", name):
                rels = name.replace("drawings/", "drawings/_rels/") + ".rels"
                targets = {}
                if rels in package.namelist():
                    for rel in ET.fromstring(package.read(rels)):
                        targets[rel.get("Id")] = rel.get("Target").split("/")[-1]
                for anchor in ET.fromstring(package.read(name)):
                    start = anchor.find(XDR + "from")
                    chart = anchor.find(".//" + C + "chart")
                    if start is None or chart is None:
                        continue
                    rid = chart.get("{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id")
                    anchors[targets.get(rid)] = {"col": int(start.find(XDR + "col").text),
                                                 "row": int(start.find(XDR + "row").text)}
        names = sorted((n for n in package.namelist() if re.fullmatch(r"xl/charts/chart\d+\.xml", n)),
                       key=lambda n: int(re.search(r"(\d+)\.xml", n).group(1)))
        for name in names:
            root = ET.fromstring(package.read(name))
            plot = root.find(C + "chart/" + C + "plotArea")
            kinds = [e for e in plot if e.tag.endswith("Chart")]
            title = "".join(t.text or "" for t in root.findall(C + "chart/" + C + "title//" + A + "t"))
            series = []
            for kind in kinds:
                for ser in kind.findall(C + "ser"):
                    series.append({
                        "name": (ser.findtext(C + "tx/" + C + "strRef/" + C + "f")),
                        "x": ser.findtext(C + "xVal//" + C + "f") or ser.findtext(C + "cat//" + C + "f"),
                        "y": ser.findtext(C + "yVal//" + C + "f") or ser.findtext(C + "val//" + C + "f"),
                    })
            axes = []
            for axis in plot:
                if axis.tag not in (C + "valAx", C + "dateAx", C + "catAx"):
                    continue
                fmt = axis.find(C + "numFmt")
                axes.append({
                    "kind": axis.tag[len(C):],
                    "position": attr(axis, C + "axPos"),
                    "logBase": number(attr(axis, C + "scaling/" + C + "logBase")),
                    "min": number(attr(axis, C + "scaling/" + C + "min")),
                    "max": number(attr(axis, C + "scaling/" + C + "max")),
                    "format": fmt.get("formatCode") if fmt is not None else None,
                    "crosses": attr(axis, C + "crosses"),
                })
            result.append({
                "type": kinds[0].tag[len(C):] if kinds else None,
                "title": title,
                "anchor": anchors.get(name.split("/")[-1]),
                "blanks": attr(root, C + "chart/" + C + "dispBlanksAs"),
                "series": series,
                "axes": axes,
            })
    return result


def main() -> int:
    book = openpyxl.load_workbook(sys.argv[1])
    sheet = book.worksheets[0]
    cells = {}
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            value = cell.value
            if isinstance(value, datetime.datetime):
                kind, value = "datetime", value.isoformat()
            elif isinstance(value, (int, float)):
                kind, value = "float", float(value)
            else:
                kind, value = "str", str(value)
            cells[cell.coordinate] = {
                "value": value,
                "type": kind,
                "size": float(cell.font.sz) if cell.font and cell.font.sz else None,
                "format": cell.number_format,
            }
    json.dump({"sheets": len(book.worksheets), "cells": cells, "charts": charts(sys.argv[1])},
              sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
