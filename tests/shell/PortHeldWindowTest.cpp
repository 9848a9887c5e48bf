// The window and ztv-cli on one port, both real, against the simulator: what
// the one holds, the other waits for within its reply windows' time, and
// says "порт … занят другой программой" for what it could not take, never
// that the instrument did not answer.

#include <signal.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <functional>

#include "FaceFixture.h"
#include "ModalBoxes.h"
#include "SimProcess.h"

using ztv::test::FaceFixture;
using ztv::test::ModalBoxes;
using ztv::test::SimProcess;

namespace {

// Waits (keeping the event loop going) until `done`, at most `ms`.
bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QTest::qWait(5);
  return done();
}

// The records asked for, as the simulator logged them, with the moment each
// request came (ms since the simulator started).
struct Asked {
  long at;
  int record;
};
std::vector<Asked> RecordRequests(const SimProcess& sim) {
  std::vector<Asked> asked;
  for (const std::string& line : sim.LogLines()) {
    const auto record = line.find("| record ");
    if (record == std::string::npos || line.find(" ms |") == std::string::npos) continue;
    const std::string number = line.substr(record + 9, line.find(' ', record + 9) - record - 9);
    if (number != "-") asked.push_back({std::stol(line), std::stoi(number)});
  }
  return asked;
}

// ztv-cli ARGS on the simulator's link, keeping nothing in any archive.
void StartCli(QProcess& cli, const SimProcess& sim, QStringList args) {
  args << "--port" << QString::fromStdString(sim.LinkPath()) << "--no-archive";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "ru_RU.UTF-8");
  cli.setProcessEnvironment(env);
  cli.start(QStringLiteral(ZTV_CLI_PATH), args);
}

}  // namespace

class PortHeldWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void windowWaitsItsReplyTimeForThePortZtvCliExportsOn();
  void windowExportReadsEveryRowWhileZtvCliLogs();

 private:
  std::unique_ptr<FaceFixture> fx_;
  std::unique_ptr<ModalBoxes> boxes_;
  int run_ = 0;
};

void PortHeldWindowTest::init() {
  fx_ = std::make_unique<FaceFixture>(QStringLiteral("PortHeldWindowTest-%1").arg(++run_));
  boxes_ = std::make_unique<ModalBoxes>();
}

void PortHeldWindowTest::cleanup() {
  fx_.reset();
  QCOMPARE(boxes_->Texts(), QStringList());
  boxes_.reset();
}

// ztv-cli's fast export holds the port for the whole bank: the window's log
// tick and bank list each wait their 7 s in vain and say the port is busy;
// once the export is done, the tick reads.
void PortHeldWindowTest::windowWaitsItsReplyTimeForThePortZtvCliExportsOn() {
  SimProcess sim;
  // An instrument that answers after 60 ms: the export takes about 35 s.
  QVERIFY(sim.Start({"--turnaround", "60"}));
  const QString link = QString::fromStdString(sim.LinkPath());
  const QString csv = fx_->dir.filePath("bank0.csv");
  QProcess cli;
  StartCli(cli, sim, {"export", "0", "--fast", "-o", csv});
  QVERIFY(WaitFor(
      [&] {
        const auto asked = RecordRequests(sim);
        return !asked.empty() && asked.back().record >= 5;
      },
      20000));

  fx_->Start(fx_->RealPortOptions());
  fx_->SetPort(link);
  const QString busy = QStringLiteral(" (порт %1 занят другой программой)").arg(link);
  QElapsedTimer timer;
  timer.start();
  fx_->Face().Logger().Tick({true, 1});
  const qint64 tickTook = timer.elapsed();
  QCOMPARE(fx_->Status(),
           QStringLiteral("Не удалось прочитать данные для обновления в файле") + busy);
  timer.restart();
  fx_->Face().CB_BankDblClick();
  const qint64 listTook = timer.elapsed();
  QCOMPARE(fx_->Status(), QStringLiteral("Список банков не прочитан") + busy);
  QVERIFY2(cli.state() == QProcess::Running, "the export ended while the window waited");
  // The reply windows' time, and no more: one wait each.
  QVERIFY2(tickTook >= 7000 && tickTook < 8500, qPrintable(QString::number(tickTook)));
  QVERIFY2(listTook >= 7000 && listTook < 8500, qPrintable(QString::number(listTook)));
  const auto asked = RecordRequests(sim);
  QVERIFY(std::none_of(asked.begin(), asked.end(), [](const Asked& a) { return a.record == 0; }));

  QVERIFY(cli.waitForFinished(90000));
  QCOMPARE(cli.exitCode(), 0);
  QFile file(csv);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll().count('\n'), 289);  // the header and every record

  fx_->Face().Logger().Tick({true, 1});
  QVERIFY2(fx_->Status().startsWith(QStringLiteral("Обновлены данные в файле ")),
           qPrintable(fx_->Status()));
}

// ztv-cli log takes the port every second: the window's fast export waits
// for it, then holds the port to its end and writes every record; the log
// says each reading the window kept it from taking as the port being busy.
void PortHeldWindowTest::windowExportReadsEveryRowWhileZtvCliLogs() {
  SimProcess sim;
  QVERIFY(sim.Start());
  const QString link = QString::fromStdString(sim.LinkPath());
  QProcess cli;
  StartCli(cli, sim, {"log", "--interval", "1", "-o", fx_->dir.filePath("ZTV.txt")});
  QVERIFY(WaitFor([&] { return cli.canReadLine(); }, 20000));
  // The log's next request: it holds the port for its read (500 ms of
  // silence after the reply) when the window starts.
  const std::size_t seen = RecordRequests(sim).size();
  QVERIFY(WaitFor([&] { return RecordRequests(sim).size() > seen; }, 5000));

  fx_->Start(fx_->RealPortOptions());
  fx_->SetPort(link);
  fx_->Control<QAction>("actFastExchange")->setChecked(true);
  fx_->Control<QComboBox>("CB_Bank")->setEditText(QStringLiteral("0: 20.05.2024"));
  fx_->Face().actReadBlockExecute();
  QCOMPARE(fx_->Status(), QString());  // every record written
  QCOMPARE(fx_->Progress().Gauge()->Progress(), 288);
  QCOMPARE(fx_->opened.size(), 1);

  QTest::qWait(1500);  // one more reading of the log's, after the window's export
  kill(static_cast<pid_t>(cli.processId()), SIGINT);
  QVERIFY(cli.waitForFinished(10000));

  // The window waited for the log's exchange, then asked every record once,
  // nothing of the log's in between.
  const auto asked = RecordRequests(sim);
  const auto first = std::find_if(asked.begin(), asked.end(), [](const Asked& a) {
    return a.record == 1;
  });
  QVERIFY(first != asked.end() && first != asked.begin());
  QCOMPARE(std::prev(first)->record, 0);
  QVERIFY2(first->at - std::prev(first)->at >= 450,
           qPrintable(QString::number(first->at - std::prev(first)->at)));
  QVERIFY(asked.end() - first >= 288);
  for (int n = 1; n <= 288; ++n) QCOMPARE(first[n - 1].record, n);

  // The log: busy, said, never silent.
  const QString busy = QStringLiteral("Не удалось прочитать данные для обновления в файле "
                                      "(порт %1 занят другой программой)")
                           .arg(link);
  const QStringList err =
      QString::fromUtf8(cli.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  int busyLines = 0;
  for (const QString& line : err) {
    if (line.startsWith(QStringLiteral("Текущие данные в файл"))) continue;
    QCOMPARE(line, busy);
    ++busyLines;
  }
  QVERIFY2(busyLines >= 3, qPrintable(err.join('\n')));
  QCOMPARE(cli.exitCode(), 1);  // readings were kept back, and said
}

QTEST_MAIN(PortHeldWindowTest)
#include "PortHeldWindowTest.moc"
