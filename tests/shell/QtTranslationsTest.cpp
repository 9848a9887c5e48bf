// Qt's own texts in the user's language: after start-up's translator, the
// standard buttons of a message box and Qt's own file dialog read in Russian
// for a Russian user, from the system's translations or, in the Windows
// build, from those built into the program.

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include "Startup.h"
#include "TestMain.h"

class QtTranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup();
  void messageBoxButtonsReadRussian_data();
  void messageBoxButtonsReadRussian();
  void fileDialogReadsRussian();
  void englishStaysEnglish();

 private:
  QTranslator* installed_ = nullptr;
};

void QtTranslationsTest::cleanup() {
  if (installed_) {
    QCoreApplication::removeTranslator(installed_);
    delete installed_;
    installed_ = nullptr;
  }
}

void QtTranslationsTest::messageBoxButtonsReadRussian_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<QString>("english");
  QTest::addColumn<QString>("russian");
  QTest::newRow("Cancel") << int(QMessageBox::Cancel) << "Cancel"
                          << "Отмена";
  QTest::newRow("Save") << int(QMessageBox::Save) << "Save"
                        << "Сохранить";
  QTest::newRow("Yes") << int(QMessageBox::Yes) << "&Yes"
                       << "&Да";
  QTest::newRow("No") << int(QMessageBox::No) << "&No"
                      << "&Нет";
}

void QtTranslationsTest::messageBoxButtonsReadRussian() {
  QFETCH(int, button);
  QFETCH(QString, english);
  QFETCH(QString, russian);
  const auto standard = static_cast<QMessageBox::StandardButton>(button);
  {
    // Without the translator Qt speaks English: the check below is not Qt's default.
    QMessageBox box(QMessageBox::Question, QStringLiteral("ZTV"), QStringLiteral("?"), standard);
    QCOMPARE(box.button(standard)->text(), english);
  }
  installed_ = ztv::InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia));
  QVERIFY2(installed_, "no translation of Qt's texts for Russian was found");
  QMessageBox box(QMessageBox::Question, QStringLiteral("ZTV"), QStringLiteral("?"), standard);
  QCOMPARE(box.button(standard)->text(), russian);
}

void QtTranslationsTest::fileDialogReadsRussian() {
  installed_ = ztv::InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia));
  QVERIFY(installed_);
  // Qt's own dialog, as on a desktop without a native one.
  QFileDialog dialog(nullptr, QStringLiteral("Сохранить как"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  auto* buttons = dialog.findChild<QDialogButtonBox*>();
  QVERIFY(buttons);
  QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
  QStringList labels;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text().remove('&');
  QVERIFY2(labels.contains(QStringLiteral("Имя файла:")) &&
               labels.contains(QStringLiteral("Типы файлов:")),
           qPrintable(labels.join(" | ")));
}

void QtTranslationsTest::englishStaysEnglish() {
  installed_ = ztv::InstallQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
  QMessageBox box(QMessageBox::Question, QStringLiteral("ZTV"), QStringLiteral("?"),
                  QMessageBox::Cancel);
  QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
}

ZTV_TEST_MAIN(QtTranslationsTest)
#include "QtTranslationsTest.moc"
