// Where save dialogs open: the user's documents folder at first, then the
// folder last saved into while it exists, kept in the tool's own settings key
// (the test's private settings folder).

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <optional>

#include "Errors.h"
#include "QtSettingsKey.h"
#include "SaveFolder.h"
#include "TestMain.h"

namespace {

// A key in memory; `failReads`/`failWrites` make it throw as a broken store does.
class MemoryKey final : public ztv::ISettingsKey {
 public:
  std::map<std::string, std::string> values;
  bool failReads = false;
  bool failWrites = false;
  std::optional<std::string> Read(const std::string& name) override {
    if (failReads) throw ztv::Exception("not a string");
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void Write(const std::string& name, const std::string& value) override {
    if (failWrites) throw ztv::Exception("cannot write");
    values[name] = value;
  }
};

QString Documents() {
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}  // namespace

class SaveFolderTest : public QObject {
  Q_OBJECT

 private slots:
  void startsWhereKept_data();
  void startsWhereKept();
  void remembersTheFolderOfTheSavedFile();
  void unwritableKeyKeepsTheOldFolder();
  void toolsOwnKeyRoundTrip();
};

void SaveFolderTest::startsWhereKept_data() {
  QTest::addColumn<int>(
      "kept");  // 0 nothing, 1 an existing folder, 2 a removed one, 3 empty, 4 unreadable
  QTest::addColumn<bool>("documents");
  QTest::newRow("nothing kept: documents") << 0 << true;
  QTest::newRow("an existing folder") << 1 << false;
  QTest::newRow("a folder since removed: documents") << 2 << true;
  QTest::newRow("an empty value: documents") << 3 << true;
  QTest::newRow("an unreadable value: documents") << 4 << true;
}

void SaveFolderTest::startsWhereKept() {
  QFETCH(int, kept);
  QFETCH(bool, documents);
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  MemoryKey key;
  const QString folder = dir.filePath(QStringLiteral("Графики"));
  QVERIFY(QDir().mkpath(folder));
  if (kept == 1)
    key.values[ztv::kSaveFolderSetting] = QDir::toNativeSeparators(folder).toStdString();
  if (kept == 2) key.values[ztv::kSaveFolderSetting] = dir.filePath("gone").toStdString();
  if (kept == 3) key.values[ztv::kSaveFolderSetting] = "";
  if (kept == 4) key.failReads = true;
  const QString start = ztv::SaveDialogFolder(key);
  QVERIFY(!start.isEmpty());
  if (documents) {
    QCOMPARE(start, Documents().isEmpty() ? QDir::homePath() : Documents());
  } else {
    QCOMPARE(QDir(start).canonicalPath(), QDir(folder).canonicalPath());
  }
  QVERIFY(start != QDir::currentPath() || Documents() == QDir::currentPath());
}

void SaveFolderTest::remembersTheFolderOfTheSavedFile() {
  QTemporaryDir dir;
  MemoryKey key;
  const QString folder = dir.filePath(QStringLiteral("Отчёты"));
  QVERIFY(QDir().mkpath(folder));
  ztv::RememberSaveFolder(key, QDir(folder).filePath(QStringLiteral("График.png")));
  QCOMPARE(QDir(ztv::SaveDialogFolder(key)).canonicalPath(), QDir(folder).canonicalPath());
  // Nothing saved (a cancelled dialog): the kept folder stays.
  ztv::RememberSaveFolder(key, QString());
  QCOMPARE(QDir(ztv::SaveDialogFolder(key)).canonicalPath(), QDir(folder).canonicalPath());
}

void SaveFolderTest::unwritableKeyKeepsTheOldFolder() {
  QTemporaryDir dir;
  MemoryKey key;
  key.values[ztv::kSaveFolderSetting] = dir.path().toStdString();
  key.failWrites = true;
  ztv::RememberSaveFolder(key, QDir::home().filePath("x.png"));  // must not throw
  QCOMPARE(QDir(ztv::SaveDialogFolder(key)).canonicalPath(), QDir(dir.path()).canonicalPath());
}

void SaveFolderTest::toolsOwnKeyRoundTrip() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // First use: the documents folder, with the name the dialog proposes.
  {
    ztv::QtSettingsKey key(ztv::QtSettingsKey::ExecutableBaseName());
    key.Write(ztv::kSaveFolderSetting, "");
  }
  const QString documents = Documents().isEmpty() ? QDir::homePath() : Documents();
  QCOMPARE(ztv::SaveDialogStart(QStringLiteral("График.png")),
           QDir(documents).filePath(QStringLiteral("График.png")));
  ztv::RememberSaveFolder(dir.filePath(QStringLiteral("График.png")));
  // Kept in the settings key, as a later run reads it.
  ztv::QtSettingsKey key(ztv::QtSettingsKey::ExecutableBaseName());
  const auto kept = key.Read(ztv::kSaveFolderSetting);
  QVERIFY(kept);
  QCOMPARE(QDir(QString::fromStdString(*kept)).canonicalPath(), QDir(dir.path()).canonicalPath());
  QCOMPARE(QFileInfo(ztv::SaveDialogStart(QStringLiteral("График.png"))).dir().canonicalPath(),
           QDir(dir.path()).canonicalPath());
}

ZTV_TEST_MAIN(SaveFolderTest)
#include "SaveFolderTest.moc"
