/*
 * ReadWorkbook runs the Python reader named at build time by ZTV_XLSX_READER on the file and
 * parses its standard output as a JSON object; a timeout, a crash or a nonzero exit gives an empty
 * object.
 */
#include "Workbook.h"

#include <QJsonDocument>
#include <QProcess>
#include <QtDebug>

namespace ztv::test {

QJsonObject ReadWorkbook(const QString& path) {
  QProcess reader;
  reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZTV_XLSX_READER), path});
  if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit ||
      reader.exitCode() != 0) {
    qWarning() << "cannot read" << path << reader.errorString() << reader.readAllStandardError();
    reader.kill();
    reader.waitForFinished(3000);
    return {};
  }
  return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

}  // namespace ztv::test
