#pragma once
// A workbook the tool wrote, read back by an independent reader (openpyxl,
// support/read_xlsx.py), not by the library that wrote it.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace ztv::test {

// {"sheets": n, "cells": {"B1": {"value": ..., "type": "str|float|datetime",
// "size": ..., "format": ...}, ...}} of the first worksheet; empty (with a
// warning saying why) when the workbook cannot be read within a minute.
QJsonObject ReadWorkbook(const QString& path);

// The cells of the first worksheet alone.
inline QJsonObject WorkbookCells(const QString& path) {
  return ReadWorkbook(path).value("cells").toObject();
}

// The charts of the workbook, as read_xlsx.py describes them.
inline QJsonArray WorkbookCharts(const QString& path) {
  return ReadWorkbook(path).value("charts").toArray();
}

}  // namespace ztv::test
