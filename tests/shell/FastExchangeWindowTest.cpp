// The "Быстрый обмен" switch through the main window: where it sits, what it
// persists, what it changes in a bank operation (a fake instrument on the
// virtual clock), and a bank list against the simulator in both exchanges.

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "FaceFixture.h"
#include "ModalBoxes.h"
#include "QtSettingsKey.h"
#include "SimProcess.h"

using ztv::test::FaceFixture;
using ztv::test::ModalBoxes;

class FastExchangeWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void switchSitsInBothMenusAndStartsOff();
  void switchIsKeptPerUser_data();
  void switchIsKeptPerUser();
  void switchedOnABankListHoldsThePortAndDiscardsBeforeEachSend();
  void switchIsHeldWhileABankOperationRuns();
  void bankListAgainstTheSimulatorIsTheSameOnlySooner();

 private:
  QAction* Switch() { return fx_->Control<QAction>("actFastExchange"); }
  std::unique_ptr<FaceFixture> fx_;
  std::unique_ptr<ModalBoxes> boxes_;
  int run_ = 0;
};

void FastExchangeWindowTest::init() {
  fx_ = std::make_unique<FaceFixture>(QStringLiteral("FastExchangeWindowTest-%1").arg(++run_));
  boxes_ = std::make_unique<ModalBoxes>();
}

void FastExchangeWindowTest::cleanup() {
  fx_.reset();
  QCOMPARE(boxes_->Texts(), QStringList());
  boxes_.reset();
}

void FastExchangeWindowTest::switchSitsInBothMenusAndStartsOff() {
  QVERIFY(fx_->StartAndShow());
  QAction* fast = Switch();
  QVERIFY(fast);
  QCOMPARE(fast->text(), QStringLiteral("Быстрый обмен"));
  QVERIFY(fast->isCheckable());
  QVERIFY(!fast->isChecked());
  QVERIFY(fast->shortcut().isEmpty());
  // After the bank export in the Сервис menu, and in the pop-up menu.
  const QList<QAction*> service = fx_->Face().menuBar()->actions()[0]->menu()->actions();
  QCOMPARE(service.indexOf(fast), service.indexOf(fx_->Control<QAction>("actReadBlock")) + 1);
  const QList<QAction*> popup = fx_->Control<QMenu>("PopupMenu1")->actions();
  QCOMPARE(popup.indexOf(fast), popup.indexOf(fx_->Control<QAction>("actReadBlock")) + 1);
  // Not one of the window's four actions.
  QVERIFY(!fx_->Face().actions().contains(fast));

  // Choosing the item from the menu switches it on, and again off.
  fast->trigger();
  QVERIFY(fast->isChecked());
  fast->trigger();
  QVERIFY(!fast->isChecked());
}

void FastExchangeWindowTest::switchIsKeptPerUser_data() {
  QTest::addColumn<QString>("stored");  // "-": no value
  QTest::addColumn<bool>("on");
  QTest::newRow("on") << "1" << true;
  QTest::newRow("off") << "0" << false;
  QTest::newRow("missing") << "-" << false;
  QTest::newRow("bad") << "yes" << false;
}

void FastExchangeWindowTest::switchIsKeptPerUser() {
  QFETCH(QString, stored);
  QFETCH(bool, on);
  if (stored != "-")
    ztv::QtSettingsKey(fx_->SettingsName()).Write("FastExchange", stored.toStdString());
  QVERIFY(fx_->StartAndShow());
  QCOMPARE(Switch()->isChecked(), on);

  // Switched over by the user, written on close, back in the next run.
  Switch()->trigger();
  fx_->Face().close();
  QCOMPARE(fx_->Stored()->value("TFace/FastExchange").toString(),
           on ? QStringLiteral("0") : QStringLiteral("1"));
  QVERIFY(fx_->StartAndShow());
  QCOMPARE(Switch()->isChecked(), !on);
}

void FastExchangeWindowTest::switchedOnABankListHoldsThePortAndDiscardsBeforeEachSend() {
  for (int b = 0; b < 10; ++b) fx_->instrument.SetEmpty(ztv::RecordNumber(b, 1));
  fx_->instrument.SetRecord(ztv::RecordNumber(3, 1), {0x00, 0x08, 0x03, 0x06, 0x24}, 1, 2, 3);
  QVERIFY(fx_->StartAndShow());
  auto* bank = fx_->Control<QComboBox>("CB_Bank");

  for (bool fast : {false, true}) {
    Switch()->setChecked(fast);
    fx_->port.opens = fx_->port.closes = 0;
    fx_->port.sends.clear();
    fx_->port.discards.clear();
    const auto start = fx_->clock.now;
    QTest::mouseDClick(bank->lineEdit(), Qt::LeftButton);
    const auto took = fx_->clock.now - start;
    QCOMPARE(bank->currentText(), QStringLiteral("3: 03.06.2024"));
    QCOMPARE(fx_->Control<QLabel>("StatusText")->text(), QStringLiteral("Список банков обновлён"));
    QCOMPARE(int(fx_->port.sends.size()), 10);
    QVERIFY(!fx_->port.IsOpen());
    if (fast) {
      QCOMPARE(fx_->port.opens, 1);
      QCOMPARE(fx_->port.closes, 1);
      QCOMPARE(int(fx_->port.discards.size()), 10);
      for (int i = 0; i < 10; ++i) QCOMPARE(fx_->port.discards[i], fx_->port.sends[i].at);
      // Ten answered requests at about 60 ms each instead of 550 ms.
      QVERIFY2(took.count() < 1000, qPrintable(QString::number(took.count())));
    } else {
      QCOMPARE(fx_->port.opens, 10);
      QCOMPARE(fx_->port.closes, 10);
      QVERIFY(fx_->port.discards.empty());
      QVERIFY2(took.count() >= 5000, qPrintable(QString::number(took.count())));
    }
  }
}

void FastExchangeWindowTest::switchIsHeldWhileABankOperationRuns() {
  for (int b = 0; b < 10; ++b) fx_->instrument.SetEmpty(ztv::RecordNumber(b, 1));
  QVERIFY(fx_->StartAndShow());
  Switch()->setChecked(true);
  QList<bool> enabledDuringSends;
  auto instrumentAnswers = fx_->port.onSend;
  fx_->port.onSend = [&](const ztv::Bytes& frame) {
    enabledDuringSends << Switch()->isEnabled();
    instrumentAnswers(frame);
  };
  fx_->Face().CB_BankDblClick();
  QCOMPARE(enabledDuringSends, QList<bool>(10, false));
  QVERIFY(Switch()->isEnabled());
  QVERIFY(Switch()->isChecked());
}

// The real port against ztv-sim: the same list, in a fraction of the time.
void FastExchangeWindowTest::bankListAgainstTheSimulatorIsTheSameOnlySooner() {
  ztv::test::SimProcess sim;
  QVERIFY(sim.Start());
  fx_->Start(fx_->RealPortOptions());
  fx_->SetPort(QString::fromStdString(sim.LinkPath()));
  auto* fast = fx_->Control<QAction>("actFastExchange");
  QList<qint64> took;
  for (bool on : {false, true}) {
    fast->setChecked(on);
    QElapsedTimer timer;
    timer.start();
    fx_->Face().CB_BankDblClick();
    took << timer.elapsed();
    auto* bank = fx_->Control<QComboBox>("CB_Bank");
    QCOMPARE(bank->count(), 2);
    QCOMPARE(bank->itemText(0), QStringLiteral("0: 20.05.2024"));
    QCOMPARE(bank->itemText(1), QStringLiteral("3: 03.06.2024"));
    QCOMPARE(fx_->Status(), QStringLiteral("Список банков обновлён"));
  }
  QCOMPARE(int(sim.Requests().size()), 20);
  // Ten exchanges of 53 ms on the line: 5.5 s with 500 ms of silence each,
  // well under a second without.
  QVERIFY2(took[0] >= 5500, qPrintable(QString::number(took[0])));
  QVERIFY2(took[1] < 2000, qPrintable(QString::number(took[1])));
}

QTEST_MAIN(FastExchangeWindowTest)
#include "FastExchangeWindowTest.moc"
