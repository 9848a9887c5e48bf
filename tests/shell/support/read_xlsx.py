#!/usr/bin/python3
"""Dumps the first worksheet of an .xlsx workbook as JSON, for the tests.

An independent reader: openpyxl, not the library that wrote the file.
Output: {"sheets": n, "cells": {"B1": {"value": ..., "type": "str|float|datetime",
"size": font size, "format": number format}, ...}}
"""
import datetime
import json
import sys

import openpyxl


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
    json.dump({"sheets": len(book.worksheets), "cells": cells}, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
