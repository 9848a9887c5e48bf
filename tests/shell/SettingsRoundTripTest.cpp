// The main window's persisted settings through the real window: what a
// close writes, what the next run loads, the interval's edge cases, a
// negative version, and the port box's restored text.

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTest>

#include "FaceFixture.h"
#include "ModalBoxes.h"
#include "QtSettingsKey.h"
#include "ReadOnlyGuard.h"
#include "TestMain.h"

using ztv::test::FaceFixture;
using ztv::test::ModalBoxes;

namespace {

// Thirteen names: nine for placement, two of which also appear with the screen suffix, and four
// for control texts. A close adds FastExchange and Archive, making 15.
QStringList ThirteenValueNames(const QString& screenSuffix) {
  return {"FormVersion",
          "Flags",
          "ShowCmd",
          "PixelsPerInch",
          "MinMaxPos" + screenSuffix,
          "MinMaxPos",
          "NormPos" + screenSuffix,
          "NormPos",
          "Visible",
          "LE_DeviceAdr_Text",
          "CB_ComPort_Text",
          "Edit_Time_Caption",
          "RxSpE_AutoTime_Value"};
}

// The suffix comes from the primary screen's full geometry: a 1280x1024 screen gives
// "(1280x1024)".
QString ScreenSuffix() {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  return QStringLiteral("(%1x%2)").arg(screen.width()).arg(screen.height());
}

}  // namespace

class SettingsRoundTripTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void firstRunClosesWithTheThirteenValuesAndFastExchange();
  void changedValuesComeBackInTheNextRun();
  void storedIntervalIsClampedOrIgnored_data();
  void storedIntervalIsClampedOrIgnored();
  void negativeVersionLoadsNothingButSavesAgain();
  void restoredPortTextChoosesThePortOpened_data();
  void restoredPortTextChoosesThePortOpened();
  void realWindowWritesItsPlacementValues();
  void positionOffEveryScreenComesBackOnOne();
  void loadErrorGoesToTheErrorBoxAndTheWindowStillShows();
  void saveErrorGoesToTheErrorBoxAndTheWindowStillCloses();

 private:
  // Values are written through the key the window itself uses, so they land as strings in the
  // TFace group. The key ends with this call, before the window starts.
  void Store(const std::map<std::string, std::string>& values);
  std::unique_ptr<FaceFixture> fx_;
  std::unique_ptr<ModalBoxes> boxes_;
  int run_ = 0;
};

void SettingsRoundTripTest::init() {
  // The counter gives every test and every data row a fixture with a new name.
  fx_ = std::make_unique<FaceFixture>(QStringLiteral("SettingsRoundTripTest-%1").arg(++run_));
  boxes_ = std::make_unique<ModalBoxes>();
}

void SettingsRoundTripTest::cleanup() {
  // The fixture goes first, so a box raised while it is torn down still fails this check.
  fx_.reset();
  // No settings error reached the error box.
  QCOMPARE(boxes_->Texts(), QStringList());
  boxes_.reset();
}

void SettingsRoundTripTest::Store(const std::map<std::string, std::string>& values) {
  ztv::QtSettingsKey key(fx_->SettingsName());
  for (const auto& [name, value] : values) key.Write(name, value);
}

void SettingsRoundTripTest::firstRunClosesWithTheThirteenValuesAndFastExchange() {
  QVERIFY(fx_->StartAndShow());
  // Loading on a first run writes nothing; only the close creates the TFace group.
  QVERIFY(fx_->Stored()->childGroups().isEmpty());
  fx_->Face().close();

  auto stored = fx_->Stored();
  stored->beginGroup(QStringLiteral("TFace"));
  QStringList names = ThirteenValueNames(ScreenSuffix())
                      << QStringLiteral("FastExchange") << QStringLiteral("Archive");
  QStringList keys = stored->childKeys();
  // Both lists are sorted, so only the set of names is compared, not the order the store returns
  // them in.
  names.sort();
  keys.sort();
  QCOMPARE(keys, names);
  QCOMPARE(stored->value("FormVersion").toString(), QStringLiteral("0"));
  QCOMPARE(stored->value("Visible").toString(), QStringLiteral("0"));
  QCOMPARE(stored->value("LE_DeviceAdr_Text").toString(), QStringLiteral("255.255.255"));
  QCOMPARE(stored->value("CB_ComPort_Text").toString(), QStringLiteral("COM1"));
  QCOMPARE(stored->value("Edit_Time_Caption").toString(), QString());
  QCOMPARE(stored->value("RxSpE_AutoTime_Value").toString(), QStringLiteral("1"));
  QCOMPARE(stored->value("FastExchange").toString(), QStringLiteral("0"));
  // The window's frame as "left,top,right,bottom", the same in both entries.
  const QString normPos = stored->value("NormPos").toString();
  QCOMPARE(stored->value("NormPos" + ScreenSuffix()).toString(), normPos);
  const QRect frame = fx_->Face().frameGeometry();
  // Right and bottom are left plus width and top plus height. A frame at 10,20 sized 487x288 gives
  // "10,20,497,308".
  QCOMPARE(normPos, QStringLiteral("%1,%2,%3,%4")
                        .arg(frame.left())
                        .arg(frame.top())
                        .arg(frame.left() + frame.width())
                        .arg(frame.top() + frame.height()));
}

void SettingsRoundTripTest::changedValuesComeBackInTheNextRun() {
  QVERIFY(fx_->StartAndShow());
  auto* address = fx_->Control<QLineEdit>("LE_DeviceAdr");
  auto* port = fx_->Control<QComboBox>("CB_ComPort");
  auto* interval = fx_->Control<QSpinBox>("RxSpE_AutoTime");
  auto* bank = fx_->Control<QComboBox>("CB_Bank");
  auto* toFile = fx_->Control<QCheckBox>("CB_ReadToFile");

  // Typed as the user types: blanks around the address.
  address->clear();
  address->setFocus();
  // The blanks typed here are trimmed on save, as the check below shows.
  QTest::keyClicks(address, QStringLiteral("  10.20.30 "));
  // Entry 2 is COM3; entries run COM1, COM2, … from index 0.
  port->setCurrentIndex(2);
  interval->setValue(42);
  fx_->localClock.now = ztv::DateTime{2006, 3, 7, 9, 5, 30, 0};
  // The tick fills Edit_Time from the fixed local clock, with the hour unpadded. That label text
  // is what gets saved as Edit_Time_Caption.
  fx_->Face().TimerTimer();
  QCOMPARE(fx_->Control<QLabel>("Edit_Time")->text(), QStringLiteral("07.03.2006 9:05:30"));
  // The bank and file choices are changed but never stored; the next run must show them reset.
  bank->addItem(QStringLiteral("0: 20.05.2024"));
  bank->setEditText(QStringLiteral("0: 20.05.2024"));
  toFile->setChecked(true);
  fx_->Face().move(140, 90);
  // The position is taken after the move has been applied, and the next run must open there.
  const QPoint placed = fx_->Face().pos();
  fx_->Face().close();

  auto stored = fx_->Stored();
  QCOMPARE(stored->value("TFace/LE_DeviceAdr_Text").toString(), QStringLiteral("10.20.30"));
  QCOMPARE(stored->value("TFace/CB_ComPort_Text").toString(), QStringLiteral("COM3"));
  QCOMPARE(stored->value("TFace/RxSpE_AutoTime_Value").toString(), QStringLiteral("42"));
  QCOMPARE(stored->value("TFace/Edit_Time_Caption").toString(),
           QStringLiteral("07.03.2006 9:05:30"));

  // The next run of the tool.
  QVERIFY(fx_->StartAndShow());
  // The controls are looked up again for the window of this run.
  address = fx_->Control<QLineEdit>("LE_DeviceAdr");
  port = fx_->Control<QComboBox>("CB_ComPort");
  QCOMPARE(address->text(), QStringLiteral("10.20.30"));
  QCOMPARE(port->currentText(), QStringLiteral("COM3"));
  QCOMPARE(port->currentIndex(), 2);
  QCOMPARE(fx_->Control<QSpinBox>("RxSpE_AutoTime")->value(), 42);
  QCOMPARE(fx_->Control<QLabel>("Edit_Time")->text(), QStringLiteral("07.03.2006 9:05:30"));
  QCOMPARE(fx_->Face().pos(), placed);
  // These start afresh in every run.
  QCOMPARE(fx_->Control<QComboBox>("CB_Bank")->currentText(), QStringLiteral("Обновить"));
  // The bank box shows its text with no entries, so the text is only its edit text.
  QCOMPARE(fx_->Control<QComboBox>("CB_Bank")->count(), 0);
  QVERIFY(!fx_->Control<QCheckBox>("CB_ReadToFile")->isChecked());
}

void SettingsRoundTripTest::storedIntervalIsClampedOrIgnored_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<int>("loaded");
  // The interval is clamped to 1..1000000000. Text that is not a number, or is empty, leaves the
  // default 1. A fraction rounds half to even, so 2.5 gives 2 and 3.5 gives 4.
  QTest::newRow("zero is raised to the minimum") << "0" << 1;
  QTest::newRow("negative is raised to the minimum") << "-5" << 1;
  QTest::newRow("above the maximum is lowered") << "2000000000" << 1000000000;
  QTest::newRow("the maximum itself") << "1000000000" << 1000000000;
  QTest::newRow("not a number leaves the designed 1") << "abc" << 1;
  QTest::newRow("empty leaves the designed 1") << "" << 1;
  QTest::newRow("plain") << "60" << 60;
  QTest::newRow("blanks around") << " 7 " << 7;
  QTest::newRow("half rounds to even, down") << "2.5" << 2;
  QTest::newRow("half rounds to even, up") << "3.5" << 4;
}

void SettingsRoundTripTest::storedIntervalIsClampedOrIgnored() {
  QFETCH(QString, stored);
  QFETCH(int, loaded);
  // A valid address is stored beside the interval to show that a bad interval does not stop the
  // rest of the load.
  Store({{"RxSpE_AutoTime_Value", stored.toStdString()}, {"LE_DeviceAdr_Text", "9.8.7"}});
  QVERIFY(fx_->StartAndShow());
  auto* interval = fx_->Control<QSpinBox>("RxSpE_AutoTime");
  QCOMPARE(interval->value(), loaded);
  // The spin box's text must match its value, not keep the stored text.
  QCOMPARE(interval->text(), QString::number(loaded));
  // A bad interval does not stop the other values.
  QCOMPARE(fx_->Control<QLineEdit>("LE_DeviceAdr")->text(), QStringLiteral("9.8.7"));
  fx_->Face().close();
  // The close writes the loaded value back, so "0" is saved as "1" and "2000000000" as
  // "1000000000".
  QCOMPARE(fx_->Stored()->value("TFace/RxSpE_AutoTime_Value").toString(), QString::number(loaded));
}

void SettingsRoundTripTest::negativeVersionLoadsNothingButSavesAgain() {
  Store({{"FormVersion", "-1"},
         {"LE_DeviceAdr_Text", "1.2.3"},
         {"CB_ComPort_Text", "COM4"},
         {"Edit_Time_Caption", "stored text"},
         {"RxSpE_AutoTime_Value", "30"},
         {"FastExchange", "1"},
         {"NormPos", "150,160,629,450"},
         {"NormPos" + ScreenSuffix().toStdString(), "150,160,629,450"}});
  QVERIFY(fx_->StartAndShow());
  // With version -1 nothing is applied: every control keeps its default and the window ignores the
  // stored position.
  QCOMPARE(fx_->Control<QLineEdit>("LE_DeviceAdr")->text(), QStringLiteral("255.255.255"));
  QCOMPARE(fx_->Control<QComboBox>("CB_ComPort")->currentText(), QStringLiteral("COM1"));
  QCOMPARE(fx_->Control<QLabel>("Edit_Time")->text(), QString());
  QCOMPARE(fx_->Control<QSpinBox>("RxSpE_AutoTime")->value(), 1);
  QVERIFY(fx_->Face().pos() != QPoint(150, 160));

  // Still counted as loaded: the close writes everything, the version as 0.
  fx_->Face().close();
  auto stored = fx_->Stored();
  stored->beginGroup(QStringLiteral("TFace"));
  QCOMPARE(stored->childKeys().size(), 15);  // the thirteen, the fast exchange, the archive
  QCOMPARE(stored->value("FormVersion").toString(), QStringLiteral("0"));
  // The stored "1" for fast exchange is not restored, so the close writes "0". The archive value
  // is written as "1".
  QCOMPARE(stored->value("FastExchange").toString(), QStringLiteral("0"));
  QCOMPARE(stored->value("Archive").toString(), QStringLiteral("1"));
  QCOMPARE(stored->value("LE_DeviceAdr_Text").toString(), QStringLiteral("255.255.255"));
  QCOMPARE(stored->value("RxSpE_AutoTime_Value").toString(), QStringLiteral("1"));
}

void SettingsRoundTripTest::restoredPortTextChoosesThePortOpened_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<int>("selected");  // -1: whatever entry, the text is not an entry
  QTest::addColumn<QString>("opened");
#ifdef Q_OS_WIN
  // COMn selects entry n - 1 and opens \\.\COMn. A number beyond the list still opens that port,
  // and any other text is shown and opened unchanged.
  QTest::newRow("COM2") << "COM2"
                        << "COM2" << 1 << "\\\\.\\COM2";
  QTest::newRow("COM4") << "COM4"
                        << "COM4" << 3 << "\\\\.\\COM4";
  QTest::newRow("blanks are trimmed") << "  COM3\t"
                                      << "COM3" << 2 << "\\\\.\\COM3";
  QTest::newRow("a COM port beyond the list") << "COM12"
                                              << "COM12" << -1 << "\\\\.\\COM12";
  QTest::newRow("a device path stays as text") << "\\\\.\\COM7"
                                               << "\\\\.\\COM7" << -1 << "\\\\.\\COM7";
#else
  // COMn maps to /dev/ttyS(n - 1): COM12 opens /dev/ttyS11 even though it is not an entry. Other
  // text, such as a device path or a link, is shown and opened unchanged.
  QTest::newRow("COM2") << "COM2"
                        << "COM2" << 1 << "/dev/ttyS1";
  QTest::newRow("COM4") << "COM4"
                        << "COM4" << 3 << "/dev/ttyS3";
  QTest::newRow("blanks are trimmed") << "  COM3\t"
                                      << "COM3" << 2 << "/dev/ttyS2";
  QTest::newRow("a COM port beyond the list") << "COM12"
                                              << "COM12" << -1 << "/dev/ttyS11";
  QTest::newRow("a device path stays as text") << "/dev/ttyUSB7"
                                               << "/dev/ttyUSB7" << -1 << "/dev/ttyUSB7";
  QTest::newRow("a pty link stays as text") << "/tmp/ztv-link"
                                            << "/tmp/ztv-link" << -1 << "/tmp/ztv-link";
#endif
}

void SettingsRoundTripTest::restoredPortTextChoosesThePortOpened() {
  QFETCH(QString, stored);
  QFETCH(QString, shown);
  QFETCH(int, selected);
  QFETCH(QString, opened);
  Store({{"CB_ComPort_Text", stored.toStdString()}});
  QVERIFY(fx_->StartAndShow());
  auto* port = fx_->Control<QComboBox>("CB_ComPort");
  QCOMPARE(port->currentText(), shown);
  // The index is checked only when the text matches an entry.
  if (selected >= 0) QCOMPARE(port->currentIndex(), selected);

  // The port shown is the port used.
  QTest::keyClick(&fx_->Face(), Qt::Key_T, Qt::ControlModifier);
  QCOMPARE(fx_->port.opens, 1);
  QCOMPARE(QString::fromStdString(fx_->port.PortName()), opened);
  QCOMPARE(port->currentText(), shown);
}

// What the window itself writes for the placement values the load does not
// position it by: Windows' values for a window shown normally (flags 0, show
// command 1, no minimised or maximised position), show command 2 when it is
// minimised, and the screen's logical pixels per inch.
void SettingsRoundTripTest::realWindowWritesItsPlacementValues() {
  QVERIFY(fx_->StartAndShow());
  fx_->Face().close();
  auto stored = fx_->Stored();
  QCOMPARE(stored->value("TFace/Flags").toString(), QStringLiteral("0"));
  QCOMPARE(stored->value("TFace/ShowCmd").toString(), QStringLiteral("1"));
  QCOMPARE(stored->value("TFace/MinMaxPos").toString(), QStringLiteral("-1,-1,-1,-1"));
  QCOMPARE(stored->value("TFace/MinMaxPos" + ScreenSuffix()).toString(),
           QStringLiteral("-1,-1,-1,-1"));
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Pixels per inch is the screen's logical value, rounded. On the offscreen platform that is 96.
  QCOMPARE(stored->value("TFace/PixelsPerInch").toString(),
           QString::number(qRound(screen->logicalDotsPerInch())));
  QCOMPARE(stored->value("TFace/PixelsPerInch").toString(), QStringLiteral("96"));  // offscreen

  // The next run, closed while minimised.
  QVERIFY(fx_->StartAndShow());
  fx_->Face().showMinimized();
  // Minimising takes effect later, so the test waits for it before closing.
  QTRY_VERIFY(fx_->Face().isMinimized());
  fx_->Face().close();
  stored = fx_->Stored();
  // A window closed while minimised stores show command 2, and its minimised/maximised position
  // stays "-1,-1,-1,-1".
  QCOMPARE(stored->value("TFace/ShowCmd").toString(), QStringLiteral("2"));
  QCOMPARE(stored->value("TFace/Flags").toString(), QStringLiteral("0"));
  QCOMPARE(stored->value("TFace/MinMaxPos").toString(), QStringLiteral("-1,-1,-1,-1"));
}

// Saved on a monitor that is not there now: the window opens on the screen.
void SettingsRoundTripTest::positionOffEveryScreenComesBackOnOne() {
  // A 481x281 frame far to the right of and below any screen.
  Store({{"NormPos", "5000,4000,5481,4281"},
         {"NormPos" + ScreenSuffix().toStdString(), "5000,4000,5481,4281"}});
  QVERIFY(fx_->StartAndShow());
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Moved the least: into the screen's bottom right corner, by the size the
  // window has before its frame is known (the frame's borders may reach a
  // few pixels further).
  const QSize size = fx_->Face().size();
  // The window ends up flush with the bottom right of the available area. On a 1280-wide area
  // (right 1279) with a 487-wide window, left is 1279 + 1 - 487 = 793.
  QCOMPARE(fx_->Face().frameGeometry().topLeft(),
           QPoint(screen.right() + 1 - size.width(), screen.bottom() + 1 - size.height()));
}

// A position value stored as a list, not a string: the load stops there and
// says so; the window is shown all the same, and as the settings were not
// loaded, closing it writes nothing.
void SettingsRoundTripTest::loadErrorGoesToTheErrorBoxAndTheWindowStillShows() {
  Store({{"LE_DeviceAdr_Text", "1.2.3"}});
  // A list is written straight through QSettings, bypassing the key, so it is not stored as a
  // string.
  fx_->Stored()->setValue("TFace/Flags", QStringList{"1", "2"});
  QVERIFY(fx_->StartAndShow());
  QCOMPARE(boxes_->Texts(),
           QStringList{"Значение \"TFace\\Flags\" в настройках хранится не как строка."});
  QCOMPARE(boxes_->seen[0].objectName, QStringLiteral("ErrorBox"));
  // The expected box is cleared, so the check in cleanup still passes.
  boxes_->seen.clear();
  QVERIFY(fx_->Face().isVisible());
  // The load stopped before the control values.
  QCOMPARE(fx_->Control<QLineEdit>("LE_DeviceAdr")->text(), QStringLiteral("255.255.255"));
  fx_->Face().close();
  QVERIFY(!fx_->Face().isVisible());
  auto stored = fx_->Stored();
  stored->beginGroup(QStringLiteral("TFace"));
  // Only the two values the test stored remain, so the close wrote nothing.
  QCOMPARE(stored->childKeys(), (QStringList{"Flags", "LE_DeviceAdr_Text"}));
}

// The settings cannot be written (their folder and file went read-only): the
// close says so in the error box and the window closes all the same.
void SettingsRoundTripTest::saveErrorGoesToTheErrorBoxAndTheWindowStillCloses() {
#ifdef Q_OS_WIN
  QSKIP("a registry key that refuses writes cannot be made for the current user here");
#endif
  Store({{"LE_DeviceAdr_Text", "1.2.3"}});
  QVERIFY(fx_->StartAndShow());
  // The load succeeded, so the close will try to write.
  QCOMPARE(fx_->Control<QLineEdit>("LE_DeviceAdr")->text(), QStringLiteral("1.2.3"));
  const QString file = fx_->Stored()->fileName();
  ztv::test::ReadOnlyGuard fileGuard(file);
  ztv::test::ReadOnlyGuard folderGuard(QFileInfo(file).absolutePath());
  // If either guard could not make its path read-only, the test is skipped instead of failing.
  if (!fileGuard.Active() || !folderGuard.Active())
    QSKIP(qPrintable("no read-only folder: " + folderGuard.How()));
  fx_->Face().close();
  // FormVersion is the first value the close tries to write, so the error names it.
  QCOMPARE(boxes_->Texts(),
           QStringList{"Не удалось записать значение \"TFace\\FormVersion\" в настройки."});
  boxes_->seen.clear();
  QVERIFY(!fx_->Face().isVisible());
}

ZTV_TEST_MAIN(SettingsRoundTripTest)
#include "SettingsRoundTripTest.moc"
