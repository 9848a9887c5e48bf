// The main window as the user meets it: the windows of start-up, the designed
// controls, actions and menus, the shortcuts from every place they act, the
// error box for an error that leaves a handler, the progress window's Esc
// cancel of a bank list refresh, and the clock label.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>

#include "FaceFixture.h"
#include "ModalBoxes.h"
#include "QtSettingsKey.h"
#include "TestMain.h"
#include "platform/DialogFont.h"

using ztv::ApplicationWindows;
using ztv::Bytes;
using ztv::DateTime;
using ztv::TFace;
using ztv::test::FaceFixture;
using ztv::test::ModalBoxes;

namespace {

const QString kBadAddressBox = QStringLiteral("Неправильно задан адрес устройства.");
const QString kAbortedBox = QStringLiteral("Обмен прерван пользователем.");
const QString kRefreshFirst = QStringLiteral("Перед запросом следует обновить список банков");
const QString kClockSet = QStringLiteral("Время установленно корректно");

int Command(const Bytes& frame) {
  return frame.size() > 6 ? frame[6] : -1;
}

// The named control that holds the keyboard focus (an editable box's own
// line edit counts as the box).
QString FocusedControl() {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (w->objectName().startsWith(QLatin1String("CB_")) ||
        w->objectName().startsWith(QLatin1String("LE_")) ||
        w->objectName().startsWith(QLatin1String("BitBtn")) ||
        w->objectName().startsWith(QLatin1String("RxSpE_")))
      return w->objectName();
  }
  return QStringLiteral("<none>");
}

enum class KeysTo { Window, AddressField, ProgressWindow };

}  // namespace

Q_DECLARE_METATYPE(KeysTo)
Q_DECLARE_METATYPE(ztv::DateTime)

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void startUpMakesThreeWindowsOnlyTheMainOneShown();
  void firstRunShowsTheDesignedValues();
  void controlsSitWhereDesignedWithTheirCaptions_data();
  void controlsSitWhereDesignedWithTheirCaptions();
  void everyCaptionFitsItsControl_data();
  void everyCaptionFitsItsControl();
  void groupCaptionsSitOnTheFrameClearOfTheContents();
  void windowIsFixedWithItsClientArea();
  void tabOrderAndInitialFocus();
  void actionsCarryCaptionsShortcutsAndHints_data();
  void actionsCarryCaptionsShortcutsAndHints();
  void menusAndButtonsUseTheActions();

  void shortcutRunsItsAction_data();
  void shortcutRunsItsAction();

  void errorLeavingAHandlerGoesToTheErrorBox_data();
  void errorLeavingAHandlerGoesToTheErrorBox();

  void escapeInProgressWindowCancelsOnlyTheRunningRefresh();
  void bankListFromTheDoubleClick();

  void timerTickWritesTheClockLabel_data();
  void timerTickWritesTheClockLabel();
  void runningTimerReplacesTheStoredClockText();
  void loggingErrorBoxHoldsOffLoggingTicksButNotTheClock();

 private:
  std::unique_ptr<FaceFixture> fx_;
  int run_ = 0;
};

void MainWindowTest::init() {
  fx_ = std::make_unique<FaceFixture>(QStringLiteral("MainWindowTest-%1").arg(++run_));
  QVERIFY(fx_->dir.isValid());
}

void MainWindowTest::cleanup() {
  fx_.reset();
}

// ------------------------------------------------------------------ start-up

void MainWindowTest::startUpMakesThreeWindowsOnlyTheMainOneShown() {
  ApplicationWindows& w = fx_->Start();
  QCOMPARE(w.Face.objectName(), QStringLiteral("Face"));
  QCOMPARE(w.AboutBox.objectName(), QStringLiteral("AboutBox"));
  QCOMPARE(w.FProgressBar.objectName(), QStringLiteral("FProgressBar"));
  // The two secondary windows belong to the main window.
  QCOMPARE(w.AboutBox.parentWidget(), &w.Face);
  QCOMPARE(w.FProgressBar.parentWidget(), &w.Face);
  QVERIFY(w.AboutBox.isWindow());
  QVERIFY(w.FProgressBar.isWindow());

  w.Face.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.Face));
  QVERIFY(w.Face.isVisible());
  QVERIFY(!w.AboutBox.isVisible());
  QVERIFY(!w.FProgressBar.isVisible());
  QCOMPARE(w.Face.windowTitle(), QStringLiteral("ZTV"));
}

void MainWindowTest::firstRunShowsTheDesignedValues() {
  QVERIFY(fx_->StartAndShow());
  auto* port = fx_->Control<QComboBox>("CB_ComPort");
  auto* address = fx_->Control<QLineEdit>("LE_DeviceAdr");
  auto* interval = fx_->Control<QSpinBox>("RxSpE_AutoTime");
  auto* bank = fx_->Control<QComboBox>("CB_Bank");
  auto* toFile = fx_->Control<QCheckBox>("CB_ReadToFile");
  auto* clockLabel = fx_->Control<QLabel>("Edit_Time");
  auto* status = fx_->Control<QLabel>("StatusText");
  QVERIFY(port && address && interval && bank && toFile && clockLabel && status);

  QCOMPARE(address->text(), QStringLiteral("255.255.255"));
  QCOMPARE(port->currentText(), QStringLiteral("COM1"));
  QCOMPARE(port->currentIndex(), 0);
  QVERIFY(port->isEditable());
  QVERIFY(port->count() >= 4);
  for (int i = 0; i < 4; ++i) QCOMPARE(port->itemText(i), QStringLiteral("COM%1").arg(i + 1));
  QCOMPARE(interval->value(), 1);
  QCOMPARE(interval->minimum(), 1);
  QCOMPARE(interval->maximum(), 1000000000);
  QCOMPARE(interval->singleStep(), 1);
  QCOMPARE(interval->property("hint").toString(), QStringLiteral("Интервал обновления в секундах"));
  QCOMPARE(bank->currentText(), QStringLiteral("Обновить"));
  QCOMPARE(bank->count(), 0);
  QVERIFY(bank->isEditable());
  QVERIFY(!toFile->isChecked());
  // The box tells where its log goes.
  QCOMPARE(toFile->toolTip(), QDir::toNativeSeparators(fx_->windows->Face.LogPath()));
  QVERIFY(toFile->toolTip().endsWith(QStringLiteral("ZTV.txt")));
  QCOMPARE(clockLabel->text(), QString());
  QCOMPARE(status->text(), QString());
  // Nothing was sent at start-up.
  QCOMPARE(fx_->port.opens, 0);
}

void MainWindowTest::controlsSitWhereDesignedWithTheirCaptions_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("caption");
  // Positions in the parent's coordinates; the client area is the central widget.
  QTest::newRow("GroupBox1") << "GroupBox1"
                             << "ClientArea" << QRect(8, 8, 161, 49) << "СОМ-порт";
  QTest::newRow("CB_ComPort") << "CB_ComPort"
                              << "GroupBox1" << QRect(8, 16, 145, 21) << "COM1";
  QTest::newRow("GroupBox2") << "GroupBox2"
                             << "ClientArea" << QRect(8, 64, 161, 65) << "ZTV";
  QTest::newRow("LE_DeviceAdr") << "LE_DeviceAdr"
                                << "GroupBox2" << QRect(8, 32, 145, 21) << "255.255.255";
  QTest::newRow("GroupBox3") << "GroupBox3"
                             << "ClientArea" << QRect(176, 8, 297, 121) << "Сервис";
  QTest::newRow("Edit_Time") << "Edit_Time"
                             << "GroupBox3" << QRect(16, 29, 137, 13) << "";
  QTest::newRow("BitBtn1") << "BitBtn1"
                           << "GroupBox3" << QRect(144, 24, 145, 25) << "Ус&тановить время";
  QTest::newRow("Label1") << "Label1"
                          << "GroupBox3" << QRect(8, 61, 209, 13) << "Банк данных:";
  QTest::newRow("BitBtn2") << "BitBtn2"
                           << "GroupBox3" << QRect(144, 80, 145, 25) << "&Читать блок в Excel";
  QTest::newRow("CB_Bank") << "CB_Bank"
                           << "GroupBox3" << QRect(8, 82, 121, 21) << "Обновить";
  QTest::newRow("GroupBox4") << "GroupBox4"
                             << "ClientArea" << QRect(8, 136, 297, 81) << "Текущие данные";
  QTest::newRow("CB_ReadToFile") << "CB_ReadToFile"
                                 << "GroupBox4" << QRect(8, 24, 281, 17)
                                 << "Читать текущие данные в файл ZTV.txt";
  QTest::newRow("RxSpE_AutoTime") << "RxSpE_AutoTime"
                                  << "GroupBox4" << QRect(8, 48, 81, 21) << "1";
  QTest::newRow("Label3") << "Label3"
                          << "GroupBox4" << QRect(96, 48, 193, 13) << "Интервал обновления, сек.";
  QTest::newRow("Image1") << "Image1"
                          << "ClientArea" << QRect(312, 144, 161, 73) << "";
}

void MainWindowTest::controlsSitWhereDesignedWithTheirCaptions() {
  QFETCH(QString, name);
  QFETCH(QString, parent);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);
  QVERIFY(fx_->StartAndShow());
  auto* control = fx_->Face().findChild<QWidget*>(name);
  QVERIFY2(control, qPrintable(name));
  QCOMPARE(control->parentWidget()->objectName(), parent);
  QCOMPARE(control->geometry(), geometry);
  QVERIFY(control->isVisible());

  QString shown;
  if (auto* box = qobject_cast<QGroupBox*>(control)) shown = box->title();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) shown = button->text();
  if (auto* label = qobject_cast<QLabel*>(control)) shown = label->text();
  if (auto* combo = qobject_cast<QComboBox*>(control)) shown = combo->currentText();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) shown = edit->text();
  if (auto* spin = qobject_cast<QSpinBox*>(control)) shown = spin->text();
  QCOMPARE(shown, caption);
  if (name == QLatin1String("GroupBox1")) {
    // С, О and М are Cyrillic letters here.
    QCOMPARE(shown.at(0).unicode(), char16_t{0x0421});
    QCOMPARE(shown.at(1).unicode(), char16_t{0x041E});
    QCOMPARE(shown.at(2).unicode(), char16_t{0x041C});
  }
  if (name == QLatin1String("Image1")) {
    auto* image = static_cast<QLabel*>(control);
    // The 216 x 95 logo shrunk with its proportions into 161 x 73.
    const QSize logo = image->pixmap().size();
    QVERIFY(!logo.isEmpty());
    QVERIFY(logo.width() <= 161 && logo.height() <= 73);
    QVERIFY(logo.width() == 161 || logo.height() == 73);
    QVERIFY(qAbs(logo.width() * 95 - logo.height() * 216) <= 216);
  }
}

void MainWindowTest::groupCaptionsSitOnTheFrameClearOfTheContents() {
  // The controls sit at fixed places under each group's caption: the style
  // must put the caption on the frame's top line and leave the contents
  // below it, or the frame runs through the first row (Fusion draws the
  // caption above the frame).
#ifdef Q_OS_WIN
  QSKIP("Windows' own style draws the caption on the frame line, as the layout was made for");
#endif
  QVERIFY(fx_->StartAndShow());
  const auto groups = fx_->Face().findChildren<QGroupBox*>();
  QCOMPARE(groups.size(), 4);
  for (auto* g : groups) {
    const QRect contents = g->contentsRect();
    for (auto* child : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      QVERIFY2(contents.contains(child->geometry()),
               qPrintable(QStringLiteral("%1 in %2: (%3,%4) outside the contents from y=%5")
                              .arg(child->objectName(), g->objectName())
                              .arg(child->x())
                              .arg(child->y())
                              .arg(contents.top())));
    }
  }
}

void MainWindowTest::everyCaptionFitsItsControl_data() {
  QTest::addColumn<bool>("systemFont");
  QTest::newRow("Qt's default font") << false;
  // As the tool starts: on Windows the family of the system's dialogs (under
  // Wine Tahoma, which the test's font folder holds); elsewhere unchanged.
  QTest::newRow("the system's dialog font") << true;
}

void MainWindowTest::everyCaptionFitsItsControl() {
  QFETCH(bool, systemFont);
  const QFont before = QApplication::font();
  const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
  const QString family = QString::fromStdString(ztv::SystemDialogFontFamily());
  if (systemFont) ztv::UseSystemDialogFont();

  // The address field's label sits above the field, and no caption is cut off.
  QVERIFY(fx_->StartAndShow());
  TFace& face = fx_->Face();
  if (systemFont && !family.isEmpty()) {
    // Every window, its menus and its message boxes draw in the system's
    // family, and that family is really there (no fallback to another face).
    for (QWidget* window : {static_cast<QWidget*>(&face),
                            static_cast<QWidget*>(&fx_->windows->AboutBox),
                            static_cast<QWidget*>(&fx_->windows->FProgressBar)}) {
      QCOMPARE(window->font().family(), family);
      QCOMPARE(QFontInfo(window->font()).family(), family);
    }
    QCOMPARE(QApplication::font("QMenu").family(), family);
    QCOMPARE(QApplication::font("QMessageBox").family(), family);
    QCOMPARE(face.font().pixelSize(), 11);
    QCOMPARE(fx_->windows->FProgressBar.font().pointSize(), 8);
    // The About box's comment shows whole in its two lines, in that family
    // (a face wider than the box was laid out for, as DejaVu Sans, at a
    // smaller size).
    auto* comments = fx_->windows->AboutBox.findChild<QLabel*>(QStringLiteral("Comments"));
    QVERIFY(comments);
    QCOMPARE(comments->font().family(), family);
    QVERIFY2(comments->heightForWidth(comments->width()) <= comments->height(),
             qPrintable(QStringLiteral("%1 pt").arg(comments->font().pointSizeF())));
  } else {
    QCOMPARE(face.font().family(), before.family());
  }
  auto* label = fx_->Control<QLabel>("LE_DeviceAdrLabel");
  QVERIFY(label);
  QCOMPARE(label->text(), QStringLiteral("Адрес (xxx.yyy.zzz)"));
  QCOMPARE(label->buddy(), fx_->Control<QWidget>("LE_DeviceAdr"));
  QCOMPARE(label->geometry().topLeft(), QPoint(8, 16));
  QCOMPARE(label->height(), 13);
  QVERIFY(label->width() >= 91);

  for (auto* l : face.findChildren<QLabel*>()) {
    // The main window's own one-line labels (not the About box's).
    if (l->window() != &face || l->wordWrap()) continue;
    if (l->text().isEmpty() || l->text().startsWith(QLatin1Char('<'))) continue;
    const QFontMetrics metrics(l->font());
    QVERIFY2(metrics.horizontalAdvance(l->text()) <= l->width(),
             qPrintable(l->objectName() + QStringLiteral(": ") + l->text()));
    QVERIFY2(metrics.height() <= l->height(), qPrintable(l->objectName()));
  }
  for (auto* b : face.findChildren<QAbstractButton*>()) {
    if (b->window() != &face || b->text().isEmpty()) continue;
    // Text, picture and the style's margins within the button.
    QVERIFY2(b->sizeHint().width() <= b->width(), qPrintable(b->objectName()));
  }
  for (auto* g : face.findChildren<QGroupBox*>()) {
    const QFontMetrics metrics(g->font());
    QVERIFY2(metrics.horizontalAdvance(g->title()) + 16 <= g->width(), qPrintable(g->objectName()));
  }
  // The boxes' and fields' texts fit their fixed heights.
  for (auto* w : face.findChildren<QWidget*>()) {
    if (w->window() != &face) continue;
    if (!qobject_cast<QComboBox*>(w) && !qobject_cast<QLineEdit*>(w) &&
        !qobject_cast<QSpinBox*>(w)) {
      continue;
    }
    if (w->objectName().startsWith(QLatin1String("qt_"))) continue;  // a box's own parts
    QVERIFY2(w->fontMetrics().height() + 4 <= w->height(),
             qPrintable(w->objectName() + QStringLiteral(" %1 high").arg(w->height())));
  }
}

void MainWindowTest::windowIsFixedWithItsClientArea() {
  QVERIFY(fx_->StartAndShow());
  TFace& face = fx_->Face();
  QCOMPARE(face.minimumSize(), face.maximumSize());
  const Qt::WindowFlags flags = face.windowFlags();
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QCOMPARE(face.font().pixelSize(), 11);

  // 479 x 242 below the menu bar, the 19 pixel status line at its bottom.
  const int menuHeight = face.menuBar()->height();
  QCOMPARE(face.size(), QSize(479, 242 + menuHeight));
  QCOMPARE(face.centralWidget()->size(), QSize(479, 242 - 19));
  QCOMPARE(face.statusBar()->geometry(), QRect(0, menuHeight + 242 - 19, 479, 19));
  QCOMPARE(face.statusBar()->objectName(), QStringLiteral("StatusBar"));
}

void MainWindowTest::tabOrderAndInitialFocus() {
  QVERIFY(fx_->StartAndShow());
  QCOMPARE(FocusedControl(), QStringLiteral("CB_ComPort"));
  const QStringList order{"LE_DeviceAdr",  "BitBtn1",        "BitBtn2",   "CB_Bank",
                          "CB_ReadToFile", "RxSpE_AutoTime", "CB_ComPort"};
  for (const QString& next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(FocusedControl(), next);
  }
  // Shift+Tab walks back.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(FocusedControl(), QStringLiteral("RxSpE_AutoTime"));
}

void MainWindowTest::actionsCarryCaptionsShortcutsAndHints_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("hint");
  QTest::addColumn<QString>("category");
  QTest::addColumn<QKeySequence>("shortcut");
  QTest::newRow("actSetTime") << "actSetTime"
                              << "Ус&тановить время"
                              << "Установить время на приборе таким же как на компьютере"
                              << "Device" << QKeySequence(Qt::CTRL | Qt::Key_T);
  QTest::newRow("actAbout") << "actAbout"
                            << "О программе"
                            << "Диалоговое окно о программе"
                            << "" << QKeySequence(Qt::CTRL | Qt::Key_A);
  QTest::newRow("actReadBlock") << "actReadBlock"
                                << "&Читать блок в Excel"
                                << "Читать заданный блок данных в Excel"
                                << "Device" << QKeySequence(Qt::CTRL | Qt::Key_R);
  QTest::newRow("actExit") << "actExit"
                           << "В&ыход"
                           << "Выход из программы"
                           << "" << QKeySequence(Qt::CTRL | Qt::Key_X);
}

void MainWindowTest::actionsCarryCaptionsShortcutsAndHints() {
  QFETCH(QString, name);
  QFETCH(QString, caption);
  QFETCH(QString, hint);
  QFETCH(QString, category);
  QFETCH(QKeySequence, shortcut);
  fx_->Start();
  auto* action = fx_->Face().findChild<QAction*>(name);
  QVERIFY(action);
  QCOMPARE(action->text(), caption);
  QCOMPARE(action->property("hint").toString(), hint);
  QCOMPARE(action->property("category").toString(), category);
  QCOMPARE(action->shortcuts(), QList<QKeySequence>{shortcut});
  QVERIFY(action->isEnabled());
  // Hints are kept, never shown: no tool tip, no status tip.
  QVERIFY(action->statusTip().isEmpty());

  // The action list's order.
  const QStringList order{"actSetTime", "actAbout", "actReadBlock", "actExit"};
  QStringList actual;
  for (QAction* a : fx_->Face().actions()) actual << a->objectName();
  QCOMPARE(actual, order);
}

void MainWindowTest::menusAndButtonsUseTheActions() {
  fx_->Start();
  TFace& face = fx_->Face();
  auto* setTime = face.findChild<QAction*>("actSetTime");
  auto* about = face.findChild<QAction*>("actAbout");
  auto* readBlock = face.findChild<QAction*>("actReadBlock");
  auto* exit = face.findChild<QAction*>("actExit");

  auto* fast = face.findChild<QAction*>("actFastExchange");
  QVERIFY(fast);
  auto* chart = face.findChild<QAction*>("actChart");
  QVERIFY(chart);
  auto* archive = face.findChild<QAction*>("actArchive");
  QVERIFY(archive);

  // Main menu: "&Сервис" with set clock, export, the fast exchange switch,
  // the chart window, the archive switch, a separator and exit; then About.
  const QList<QAction*> top = face.menuBar()->actions();
  QCOMPARE(top.size(), 2);
  QVERIFY(top[0]->menu());
  QCOMPARE(top[0]->text(), QStringLiteral("&Сервис"));
  QCOMPARE(top[0]->menu()->objectName(), QStringLiteral("N1"));
  QCOMPARE(top[1], about);
  QVERIFY(!top[1]->menu());
  const QList<QAction*> service = top[0]->menu()->actions();
  QCOMPARE(service.size(), 7);
  QCOMPARE(service[0], setTime);
  QCOMPARE(service[1], readBlock);
  QCOMPARE(service[2], fast);
  QCOMPARE(service[3], chart);
  QCOMPARE(service[4], archive);
  QVERIFY(service[5]->isSeparator());
  QCOMPARE(service[6], exit);

  // Pop-up menu.
  auto* popup = face.findChild<QMenu*>("PopupMenu1");
  QVERIFY(popup);
  const QList<QAction*> items = popup->actions();
  QCOMPARE(items.size(), 9);
  QCOMPARE(items[0], about);
  QVERIFY(items[1]->isSeparator());
  QCOMPARE(items[2], setTime);
  QCOMPARE(items[3], readBlock);
  QCOMPARE(items[4], fast);
  QCOMPARE(items[5], chart);
  QCOMPARE(items[6], archive);
  QVERIFY(items[7]->isSeparator());
  QCOMPARE(items[8], exit);
  QCOMPARE(face.centralWidget()->contextMenuPolicy(), Qt::CustomContextMenu);

  // The two buttons show their action's caption and a 16 x 16 picture.
  for (auto [name, action] : {std::pair{"BitBtn1", setTime}, std::pair{"BitBtn2", readBlock}}) {
    auto* button = face.findChild<QPushButton*>(name);
    QVERIFY(button);
    QCOMPARE(button->text(), action->text());
    QVERIFY(!button->icon().isNull());
    QVERIFY(button->icon().availableSizes().contains(QSize(16, 16)) ||
            !button->icon().pixmap(16, 16).isNull());
  }
}

// ------------------------------------------------------------------ shortcuts

void MainWindowTest::shortcutRunsItsAction_data() {
  QTest::addColumn<KeysTo>("keysTo");
  QTest::addColumn<int>("key");
  // Exit rows come between the others on purpose: an earlier exit must not
  // spoil the boxes of the later runs.
  const std::pair<const char*, KeysTo> places[] = {{"window", KeysTo::Window},
                                                   {"address field", KeysTo::AddressField},
                                                   {"progress window", KeysTo::ProgressWindow}};
  const std::pair<const char*, int> keys[] = {
      {"Ctrl+X", Qt::Key_X}, {"Ctrl+T", Qt::Key_T}, {"Ctrl+A", Qt::Key_A}, {"Ctrl+R", Qt::Key_R}};
  for (auto [placeName, place] : places) {
    for (auto [keyName, key] : keys) {
      QTest::addRow("%s in %s", keyName, placeName) << place << key;
    }
  }
}

void MainWindowTest::shortcutRunsItsAction() {
  QFETCH(KeysTo, keysTo);
  QFETCH(int, key);
  QVERIFY(fx_->StartAndShow());
  ModalBoxes boxes;
  TFace& face = fx_->Face();
  auto* address = fx_->Control<QLineEdit>("LE_DeviceAdr");
  auto* status = fx_->Control<QLabel>("StatusText");
  const QString addressText = QStringLiteral("255.255.255");

  QWidget* target = &face;
  if (keysTo == KeysTo::AddressField) {
    address->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), address, 2000);
    // A selection that the field's own Ctrl+X would cut and Ctrl+A would widen.
    address->setSelection(4, 3);
    target = address;
  } else if (keysTo == KeysTo::ProgressWindow) {
    fx_->windows->FProgressBar.show();
    QVERIFY(QTest::qWaitForWindowActive(&fx_->windows->FProgressBar, 5000));
    target = &fx_->windows->FProgressBar;
  }

  QTest::keyClick(target, static_cast<Qt::Key>(key), Qt::ControlModifier);

  switch (key) {
    case Qt::Key_T:
      QCOMPARE(fx_->port.sends.size(), std::size_t{1});
      QCOMPARE(Command(fx_->port.sends[0].frame), 8);
      QCOMPARE(status->text(), kClockSet);
      QVERIFY(boxes.seen.isEmpty());
      break;
    case Qt::Key_A:
      QCOMPARE(int(boxes.seen.size()), 1);
      QCOMPARE(boxes.seen[0].objectName, QStringLiteral("AboutBox"));
      QVERIFY(fx_->port.sends.empty());
      break;
    case Qt::Key_R:
      // The export's first step: no bank chosen yet.
      QCOMPARE(boxes.Texts(), QStringList{kRefreshFirst});
      QCOMPARE(status->text(), kRefreshFirst);
      QVERIFY(fx_->port.sends.empty());
      break;
    case Qt::Key_X: {
      QTRY_VERIFY_WITH_TIMEOUT(!face.isVisible(), 2000);
      QVERIFY(boxes.seen.isEmpty());
      // Closing saved the settings.
      QCOMPARE(fx_->Stored()->value(QStringLiteral("TFace/FormVersion")).toString(),
               QStringLiteral("0"));
      QCOMPARE(fx_->Stored()->value(QStringLiteral("TFace/Visible")).toString(),
               QStringLiteral("0"));
      break;
    }
  }
  // The field's own cut and select-all never ran.
  QCOMPARE(address->text(), addressText);
  if (keysTo == KeysTo::AddressField && key != Qt::Key_X) {
    QCOMPARE(address->selectionStart(), 4);
    QCOMPARE(address->selectedText(), QStringLiteral("255"));
  }

  // Closing the main window left the application able to run a modal box.
  if (key == Qt::Key_X) {
    QCOMPARE(fx_->windows->AboutBox.exec(), int(QDialog::Accepted));
    QCOMPARE(int(boxes.seen.size()), 1);
    QCOMPARE(boxes.seen[0].objectName, QStringLiteral("AboutBox"));
  }
}

// ------------------------------------------------------------------ error box

void MainWindowTest::errorLeavingAHandlerGoesToTheErrorBox_data() {
  QTest::addColumn<QString>("address");
  QTest::newRow("empty") << "";
  QTest::newRow("two parts") << "255.255";
  QTest::newRow("letters") << "a.b.c";
  QTest::newRow("empty middle part") << "1..2";
  QTest::newRow("trailing dot") << "1.2.";
  QTest::newRow("commas") << "1,2,3";
}

void MainWindowTest::errorLeavingAHandlerGoesToTheErrorBox() {
  QFETCH(QString, address);
  QVERIFY(fx_->StartAndShow());
  auto* field = fx_->Control<QLineEdit>("LE_DeviceAdr");
  auto* status = fx_->Control<QLabel>("StatusText");
  field->setText(address);
  status->setText(QStringLiteral("an earlier outcome"));
  ModalBoxes boxes;
  // The status line as it stood while the box was open.
  QString statusDuringBox = QStringLiteral("<no box>");
  boxes.onBox = [&](QWidget*) { statusDuringBox = status->text(); };

  QTest::keyClick(&fx_->Face(), Qt::Key_T, Qt::ControlModifier);

  QCOMPARE(int(boxes.seen.size()), 1);
  QCOMPARE(boxes.seen[0].objectName, QStringLiteral("ErrorBox"));
  QCOMPARE(boxes.seen[0].title, QStringLiteral("ZTV"));
  QCOMPARE(boxes.seen[0].text, kBadAddressBox);
  QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
  // Nothing was sent, the port was never opened, the status line was cleared.
  QVERIFY(fx_->port.sends.empty());
  QCOMPARE(fx_->port.opens, 0);
  QCOMPARE(statusDuringBox, QString());
  QCOMPARE(status->text(), QString());
  QCOMPARE(field->text(), address);

  // The window goes on working: a good address sets the clock.
  fx_->Face().activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&fx_->Face(), 5000));
  field->setText(QStringLiteral("255.255.255"));
  QTest::keyClick(&fx_->Face(), Qt::Key_T, Qt::ControlModifier);
  QCOMPARE(int(boxes.seen.size()), 1);
  QCOMPARE(status->text(), kClockSet);
}

// ------------------------------------------------------------------ bank list

void MainWindowTest::escapeInProgressWindowCancelsOnlyTheRunningRefresh() {
  // Banks 0 and 3 hold data; the rest are empty.
  for (int b = 0; b < 10; ++b) fx_->instrument.SetEmpty(ztv::RecordNumber(b, 1));
  fx_->instrument.SetRecord(ztv::RecordNumber(0, 1), {0x00, 0x08, 0x20, 0x05, 0x24}, 150, 288,
                            0xE464);
  fx_->instrument.SetRecord(ztv::RecordNumber(3, 1), {0x30, 0x10, 0x03, 0x06, 0x24}, 150, 288,
                            0xE464);
  QVERIFY(fx_->StartAndShow());
  auto& progress = fx_->windows->FProgressBar;
  auto* bank = fx_->Control<QComboBox>("CB_Bank");
  auto* status = fx_->Control<QLabel>("StatusText");
  ModalBoxes boxes;
  bool progressShownAtBox = true;
  boxes.onBox = [&](QWidget*) { progressShownAtBox = progress.isVisible(); };

  // Esc is pressed in the progress window while the first request waits for
  // its reply; the key is handled when the refresh next lets messages through.
  auto instrumentAnswers = fx_->port.onSend;
  bool escPosted = false;
  fx_->port.onSend = [&](const Bytes& frame) {
    instrumentAnswers(frame);
    if (!escPosted) {
      escPosted = true;
      QVERIFY(progress.isVisible());
      QCoreApplication::postEvent(&progress,
                                  new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier,
                                                QString(QChar(char16_t{27}))));
    }
  };
  QTest::mouseDClick(bank->lineEdit(), Qt::LeftButton);

  QVERIFY(escPosted);
  QCOMPARE(int(boxes.seen.size()), 1);
  QCOMPARE(boxes.seen[0].text, kAbortedBox);
  QCOMPARE(boxes.seen[0].title, QStringLiteral("ZTV"));
  QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
  QVERIFY(!progressShownAtBox);
  QVERIFY(!progress.isVisible());
  // No request after the one that was running.
  QCOMPARE(fx_->instrument.RequestedRecords(), std::vector<int>{1});
  QCOMPARE(status->text(), QString());
  // The actions are usable again.
  QVERIFY(fx_->Face().findChild<QAction*>("actSetTime")->isEnabled());
  QVERIFY(fx_->Face().findChild<QAction*>("actReadBlock")->isEnabled());

  // A later refresh runs through all ten banks.
  fx_->port.onSend = instrumentAnswers;
  fx_->instrument.requests.clear();
  QTest::mouseDClick(bank->lineEdit(), Qt::LeftButton);
  QCOMPARE(int(boxes.seen.size()), 1);
  QCOMPARE(fx_->instrument.RequestedRecords(),
           (std::vector<int>{1, 289, 577, 865, 1153, 1441, 1729, 2017, 2305, 2593}));
  QCOMPARE(bank->count(), 2);
  QCOMPARE(bank->itemText(0), QStringLiteral("0: 20.05.2024"));
  QCOMPARE(bank->itemText(1), QStringLiteral("3: 03.06.2024"));
  QCOMPARE(bank->currentText(), QStringLiteral("0: 20.05.2024"));
  QCOMPARE(status->text(), QStringLiteral("Список банков обновлён"));
  QVERIFY(!progress.isVisible());
  QCOMPARE(progress.Gauge()->Progress(), 280);
}

void MainWindowTest::bankListFromTheDoubleClick() {
  // Without data the chooser says so; a key other than Esc in the progress
  // window does not cancel.
  for (int b = 0; b < 10; ++b) fx_->instrument.SetEmpty(ztv::RecordNumber(b, 1));
  QVERIFY(fx_->StartAndShow());
  auto& progress = fx_->windows->FProgressBar;
  auto* bank = fx_->Control<QComboBox>("CB_Bank");
  ModalBoxes boxes;
  auto instrumentAnswers = fx_->port.onSend;
  fx_->port.onSend = [&](const Bytes& frame) {
    instrumentAnswers(frame);
    QCoreApplication::postEvent(&progress,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q"));
  };
  QTest::mouseDClick(bank->lineEdit(), Qt::LeftButton);
  QVERIFY(boxes.seen.isEmpty());
  QCOMPARE(fx_->instrument.RequestedRecords().size(), std::size_t{10});
  QCOMPARE(bank->count(), 0);
  QCOMPARE(bank->currentText(), QStringLiteral("Нет активных банков"));
  // The box is narrower than the text: its start shows.
  QCOMPARE(bank->lineEdit()->cursorPosition(), 0);
  QCOMPARE(fx_->Control<QLabel>("StatusText")->text(), QStringLiteral("Нет активных банков"));
}

// ------------------------------------------------------------------ clock label

void MainWindowTest::timerTickWritesTheClockLabel_data() {
  QTest::addColumn<DateTime>("now");
  QTest::addColumn<QString>("label");
  QTest::newRow("last second of 2005")
      << DateTime{2005, 12, 31, 23, 59, 59, 0} << "31.12.2005 23:59:59";
  QTest::newRow("midnight shows the date alone")
      << DateTime{2006, 1, 1, 0, 0, 0, 0} << "01.01.2006";
  QTest::newRow("morning hour without a leading zero")
      << DateTime{2006, 3, 7, 9, 5, 30, 0} << "07.03.2006 9:05:30";
}

void MainWindowTest::timerTickWritesTheClockLabel() {
  QFETCH(DateTime, now);
  QFETCH(QString, label);
  QVERIFY(fx_->StartAndShow());
  auto* clockLabel = fx_->Control<QLabel>("Edit_Time");
  fx_->localClock.now = DateTime{2001, 2, 3, 4, 5, 6, 0};
  fx_->Face().TimerTimer();
  QCOMPARE(clockLabel->text(), QStringLiteral("03.02.2001 4:05:06"));
  fx_->localClock.now = now;
  fx_->Face().TimerTimer();
  QCOMPARE(clockLabel->text(), label);
  // Logging is off: the ticks asked the instrument nothing.
  QVERIFY(fx_->port.sends.empty());
}

void MainWindowTest::runningTimerReplacesTheStoredClockText() {
  {
    ztv::QtSettingsKey key(fx_->SettingsName());
    key.Write("Edit_Time_Caption", "01.01.2000 1:02:03");
  }
  fx_->localClock.now = DateTime{2005, 12, 31, 23, 59, 59, 0};
  QVERIFY(fx_->StartAndShow(/*startTimer=*/true));
  auto* clockLabel = fx_->Control<QLabel>("Edit_Time");
  // The stored text until the first tick, then the computer's clock.
  QCOMPARE(clockLabel->text(), QStringLiteral("01.01.2000 1:02:03"));
  QTRY_COMPARE_WITH_TIMEOUT(clockLabel->text(), QStringLiteral("31.12.2005 23:59:59"), 3000);
  fx_->localClock.now = DateTime{2006, 1, 1, 0, 0, 1, 0};
  QTRY_COMPARE_WITH_TIMEOUT(clockLabel->text(), QStringLiteral("01.01.2006 0:00:01"), 3000);
}

// A logging tick ends in the error box (a mistyped address). While that box
// is open, the timer's ticks (every 10 ms here) run the clock label but no
// exchange and no second box; once it is closed, logging goes on.
void MainWindowTest::loggingErrorBoxHoldsOffLoggingTicksButNotTheClock() {
  fx_->instrument.SetRecord(0, {0x05, 0x14, 0x20, 0x05, 0x04}, 1230, 293, 0xF87B);
  QVERIFY(fx_->StartAndShow(/*startTimer=*/true));
  fx_->Face().findChild<QTimer*>("Timer")->setInterval(10);
  auto* address = fx_->Control<QLineEdit>("LE_DeviceAdr");
  auto* clockLabel = fx_->Control<QLabel>("Edit_Time");
  auto* status = fx_->Control<QLabel>("StatusText");
  address->setText(QStringLiteral("255.255"));
  fx_->Control<QSpinBox>("RxSpE_AutoTime")->setValue(1);

  // Watches the modal boxes: keeps each one open for 300 ms, notes what the
  // ticks did meanwhile, then mends the address and closes it.
  QCheckBox* toFile = fx_->Control<QCheckBox>("CB_ReadToFile");
  QList<QWidget*> shown;
  int opensWhenShown = -1, opensWhenClosed = -1;
  QString labelWhileOpen;
  QElapsedTimer open;
  ModalBoxes boxes;
  boxes.keepOpen = [&](QWidget* box) {
    if (!shown.contains(box)) {
      shown << box;
      if (shown.size() > 1) {
        // A box over the box: stop the cascade so the test can tell.
        toFile->setChecked(false);
        return false;
      }
      opensWhenShown = fx_->port.opens;
      fx_->localClock.now = DateTime{2006, 3, 7, 9, 5, 30, 0};
      open.start();
      return true;
    }
    if (open.elapsed() < 300) return true;
    labelWhileOpen = clockLabel->text();
    opensWhenClosed = fx_->port.opens;
    address->setText(QStringLiteral("255.255.255"));
    return false;
  };
  toFile->setChecked(true);

  QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("Обновлены данные в файле ")),
                           5000);
  toFile->setChecked(false);
  QCOMPARE(boxes.Texts(), QStringList{kBadAddressBox});
  QCOMPARE(shown.size(), 1);
  // The bad address opened the port once; the ticks behind the box opened nothing.
  QCOMPARE(opensWhenShown, 1);
  QCOMPARE(opensWhenClosed, 1);
  QCOMPARE(labelWhileOpen, QStringLiteral("07.03.2006 9:05:30"));
  QCOMPARE(status->text(),
           QStringLiteral("Обновлены данные в файле 07.03.2006 9:05:30 12.3 20 0.0123"));
}

ZTV_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
