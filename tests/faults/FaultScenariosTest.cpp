// Fault scenarios: the tool's main window with the real serial port against
// ztv-sim on a pseudo-terminal. Each fault the simulator can inject is met by
// the operation that meets it in use (set clock, bank list, bank export,
// logging); each scenario checks the status text or error box the user gets
// and that nothing already written (log lines, workbook rows) is lost. Then
// the device that goes away mid-exchange, and the log file and the workbook
// folder that cannot be written.
//
// Every scenario is its own CTest test (see CMakeLists.txt); run one by hand
// with `fault_tests simulatorFaults:short` or `fault_tests deviceGoneWhileLogging`.
//
// The table of simulator faults also runs with the fast exchange, and over
// the lines of real instruments and USB adapters, chosen by two variables
// that CTest sets (see CMakeLists.txt):
//   ZTV_FAULTS_EXCHANGE=fast        the "Быстрый обмен" switch on
//   ZTV_FAULTS_LINE="--chunk 16"    ztv-sim's line options
// Every run must give the outcome the table pins: the same status text, error
// box, bank entries, workbook rows, log lines and requests. Only the time
// differs, so a fast run checks the upper bound of the time alone.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMetaMethod>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CurrentDataLog.h"
#include "ErrorBox.h"
#include "FaultHarness.h"
#include "Faults.h"
#include "Records.h"

namespace ztv::faults {
enum class Operation { SetClock, BankList, Export, Logging };
}  // namespace ztv::faults
Q_DECLARE_METATYPE(ztv::faults::Operation)

namespace ztv::faults {
namespace {

const QByteArray kEarlierLines =
    "19.05.2024 10:00:00 1.5 15 1.2E-7\r\n19.05.2024 10:00:01 1.51 15 1.2E-7\r\n";

QString Updated() {
  return QString::fromUtf8(kLogUpdatedText);
}

// Kills the simulator after a delay, from another thread: the exchange blocks
// the window's thread, so no timer of it could.
class DelayedKill {
 public:
  DelayedKill(qint64 pid, int afterMs)
      : thread_([pid, afterMs, this] {
          for (int waited = 0; waited < afterMs && !cancel_; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          if (!cancel_ && pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
        }) {}
  ~DelayedKill() {
    cancel_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> cancel_{false};
  std::thread thread_;
};

// Whether a stretch of waiting cost next to no CPU (no busy loop while the
// reply windows run out); the figures go to the test's output.
bool Idle(const CostMeter& cost) {
  const double cpu = cost.CpuSeconds();
  const double wall = cost.WallSeconds();
  qInfo("%.3f s CPU in %.2f s wall (%.1f %%)", cpu, wall, 100 * cpu / wall);
  return cpu < 0.1 * wall;
}

// How this run of the table meets the instrument.
struct RunSetting {
  bool fast = false;
  std::vector<std::string> line;  // ztv-sim options
};

RunSetting Setting() {
  RunSetting setting;
  setting.fast = qEnvironmentVariable("ZTV_FAULTS_EXCHANGE") == QLatin1String("fast");
  for (const QString& option :
       qEnvironmentVariable("ZTV_FAULTS_LINE").split(' ', Qt::SkipEmptyParts)) {
    setting.line.push_back(option.toStdString());
  }
  return setting;
}

// Holds Escape down from the n-th sample on (the exchange samples the key at
// the start of each of its six reply windows).
class EscapeFromSample final : public IEscapeProbe {
 public:
  explicit EscapeFromSample(int n) : n_(n) {}
  bool EscapeDown() override { return ++samples_ >= n_; }

 private:
  int n_;
  int samples_ = 0;
};

// One fault of the simulator, met by the operation that meets it in use, and
// what the user gets.
struct SimulatorFault {
  std::string name;                 // the data tag, and the end of the CTest names
  std::vector<std::string> faults;  // ztv-sim's --fault values
  Operation operation;
  QString status;
  QString box;            // the error box's text; empty: none
  QStringList banks;      // bank list: the entries
  QList<int> rows;        // export: the positions written
  int requests;           // requests the simulator saw; -1: any
  double atLeastSeconds;  // the operation's wall time
  double atMostSeconds;
  // The fault's bytes come in one burst: it also runs with the normal
  // exchange on the slow and the chunked line.
  bool burst = false;
  // Export: the user presses Esc in the progress window once the simulator
  // has been asked for this record (0: never), so the export ends at its
  // next pass; an export that meets its fault early takes seconds that way.
  int cancelAfter = 0;
};

// The date-conversion error of a record the simulator gave month 13.
const QString kSimDateError = QStringLiteral("''%1'' is not a valid date and time");

// A scenario named after the fault kind it injects: "invalid-date-export".
std::string Named(sim::FaultKind kind, const char* operation = nullptr) {
  std::string name(sim::FaultName(kind));
  if (operation) name += std::string("-") + operation;
  return name;
}

std::vector<SimulatorFault> SimulatorFaults() {
  using sim::FaultKind;
  using sim::FaultText;
  const QString notRead = QString::fromUtf8(kLogNotReadText);
  // Bank export of bank 0 meets its fault at record 2 and goes on; the user
  // ends it with Esc in the progress window after record 3, so each export
  // scenario takes seconds.
  const QString cancelled = QString::fromUtf8(kExchangeAbortedText) + ".";
  const auto set = Operation::SetClock;
  const auto list = Operation::BankList;
  const auto exportBank = Operation::Export;
  const auto log = Operation::Logging;

  // One row per scenario, kept in columns by hand:
  // name, faults, operation, status, box, banks, rows, requests, seconds at least and at most,
  // burst.
  // clang-format off
  return {
      // A silent instrument: six sends over 7 to 10 s, then no answer.
      {Named(FaultKind::Silence), {FaultText(FaultKind::Silence, "cmd=8")},
       set, "От прибора нет ответа", "", {}, {}, 6, 7.0, 12.0},
      // The reply to the first send arrives in window 2 and is still taken.
      {Named(FaultKind::Delay), {FaultText(FaultKind::Delay, 1200, "cmd=8")},
       set, "Время установленно корректно", "", {}, {}, 2, 1.2, 6.5},
      {Named(FaultKind::BadHeader), {FaultText(FaultKind::BadHeader, "record=865")},
       list, "Список банков обновлён", "", {"0: 20.05.2024"}, {}, 15, 7.0, 35.0},
      {Named(FaultKind::BadPayload), {FaultText(FaultKind::BadPayload, "record=1")},
       list, "Список банков обновлён", "", {"3: 03.06.2024"}, {}, 15, 7.0, 35.0, true},
      {"no-active-banks", {FaultText(FaultKind::BadPayload, "record=1"),
                           FaultText(FaultKind::AllFfff, "record=865")},
       list, "Нет активных банков", "", {}, {}, 15, 7.0, 35.0},
      // A 5-byte block ends window 1 at once; window 2 sends again.
      {Named(FaultKind::Short), {FaultText(FaultKind::Short, "first=1")},
       set, "Время установленно корректно", "", {}, {}, 2, 0.5, 6.5, true},
      // Two replies in one burst are one block that is no reply.
      {Named(FaultKind::Double), {FaultText(FaultKind::Double, "record=0")},
       log, notRead, "", {}, {}, 6, 7.0, 12.0, true},
      // An acknowledgement (payload length 0) is taken whole, trailing bytes
      // and all: 17 bytes are no clean acknowledgement.
      {Named(FaultKind::Trailing, "ack"), {FaultText(FaultKind::Trailing, "cmd=8")},
       set, "Ошибка при установке времени", "", {}, {}, 1, 0.0, 5.0, true},
      {Named(FaultKind::Trailing, "record"), {FaultText(FaultKind::Trailing, "record=0")},
       log, notRead, "", {}, {}, 6, 7.0, 12.0, true},
      // An impossible date costs its row the time only: the row holds the
      // error's text in place of it, and the export and the list go on.
      {Named(FaultKind::InvalidDate, "export"), {FaultText(FaultKind::InvalidDate, "record=5")},
       exportBank, "", cancelled, {}, {1, 2, 3, 4, 5, 6, 7}, 7, 0.0, 10.0, false, 7},
      {Named(FaultKind::InvalidDate, "banks"), {FaultText(FaultKind::InvalidDate, "record=865")},
       list, "Список банков обновлён; недопустимая дата в записях: 1", "",
       {"0: 20.05.2024", "3: " + kSimDateError.arg("2024.13.3 8:0:0.100")}, {}, 10, 0.0, 15.0},
      {Named(FaultKind::AllFfff, "logging"), {FaultText(FaultKind::AllFfff, "record=0")},
       log, "Нет данных по №0", "", {}, {}, 1, 0.0, 5.0},
      {Named(FaultKind::AllFfff, "export"), {FaultText(FaultKind::AllFfff, "record=2")},
       exportBank, "Нет данных по №2", cancelled, {}, {1, 3}, 3, 0.0, 10.0, false, 3},
      // The current data's empty record names the index of its reply.
      {"empty-index-logging", {FaultText(FaultKind::AllFfff, "record=0"),
                               FaultText(FaultKind::Index, 4660, "record=0")},
       log, "Нет данных по №4660", "", {}, {}, 1, 0.0, 5.0},
      // A bank's reply is taken only for the record it names: an empty
      // record, or a record, under another index is no answer, and the
      // request goes out in all six windows.
      {"empty-index-export", {FaultText(FaultKind::AllFfff, "record=2"),
                              FaultText(FaultKind::Index, 4660, "record=2")},
       exportBank, "Не удалось прочитать данные №2", cancelled, {}, {1, 3}, 8, 7.0, 15.0, false, 3},
      {"empty-wrong-index-export", {FaultText(FaultKind::AllFfff, "record=2"),
                                    FaultText(FaultKind::WrongIndex, "record=2")},
       exportBank, "Не удалось прочитать данные №2", cancelled, {}, {1, 3}, 8, 7.0, 15.0, false, 3},
      {Named(FaultKind::WrongIndex), {FaultText(FaultKind::WrongIndex, "record=2")},
       exportBank, "Не удалось прочитать данные №2", cancelled, {}, {1, 3}, 8, 7.0, 15.0, false, 3},
      // Record 2 is empty and its reply comes again 700 ms later, alone on
      // the line while record 3's exchange waits for its slow answer: the
      // copy names record 2, so record 3 is neither called empty nor lost.
      {"late-empty-copy-export", {FaultText(FaultKind::AllFfff, "record=2"),
                                  FaultText(FaultKind::TwiceLate, 700, "record=2"),
                                  FaultText(FaultKind::Delay, 1300, "record=3")},
       exportBank, "Нет данных по №2", cancelled, {}, {1, 3}, -1, 1.0, 10.0, false, 3},
      // Answers that come later and later: every row is still its own.
      {Named(FaultKind::Slowing, "export"), {FaultText(FaultKind::Slowing, 600, "record=2-3")},
       exportBank, "", cancelled, {}, {1, 2, 3}, -1, 1.0, 15.0, false, 3},
      // The same reply again 600 ms after the first, past the normal read's
      // silence: both exchanges take the first, and the copy, which comes
      // just before record 3's reply, makes that block no reply until the
      // request is sent again. No row is another record's.
      {Named(FaultKind::TwiceLate), {FaultText(FaultKind::TwiceLate, 600, "record=2")},
       exportBank, "", cancelled, {}, {1, 2, 3}, 4, 1.0, 10.0, false, 3},
      {Named(FaultKind::Ack14, "logging"), {FaultText(FaultKind::Ack14, "record=0")},
       log, notRead, "", {}, {}, 1, 0.0, 5.0, true},
      // A frame of length 0 is no record: sent again in every window.
      {Named(FaultKind::Ack14, "export"), {FaultText(FaultKind::Ack14, "record=2")},
       exportBank, "Не удалось прочитать данные №2", cancelled, {}, {1, 3}, 8, 7.0, 15.0, false, 3},
  };
  // clang-format on
}

}  // namespace

class FaultScenariosTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;

  QString Path(const QString& name) const { return dir_->filePath(name); }
  QString LogPath() const { return Path("ZTV.txt"); }
  std::unique_ptr<Tool> MakeTool(IEscapeProbe* escape = nullptr) {
    return std::make_unique<Tool>(dir_->path(), Path("documents"),
                                  QStringLiteral("ZTV-faults-") + QTest::currentTestFunction(),
                                  escape);
  }

  // One logging tick (N = 1, the box ticked).
  static void Tick(Tool& tool) {
    tool.SetLogging(true, 1);
    tool.face.TimerTimer();
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }
  void cleanup() { dir_.reset(); }

  // ---------------------------------------------------------------- faults

  // One row per scenario of SimulatorFaults(), named after it.
  void simulatorFaults_data() {
    QTest::addColumn<int>("scenario");
    const std::vector<SimulatorFault> scenarios = SimulatorFaults();
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
      QTest::newRow(scenarios[i].name.c_str()) << static_cast<int>(i);
    }
  }

  void simulatorFaults() {
    QFETCH(int, scenario);
    const SimulatorFault f = SimulatorFaults().at(static_cast<std::size_t>(scenario));
    std::vector<std::string> arguments;
    for (const std::string& fault : f.faults) arguments.insert(arguments.end(), {"--fault", fault});

    const RunSetting setting = Setting();
    qInfo("%s exchange, line options: %s", setting.fast ? "fast" : "normal",
          setting.line.empty() ? "none" : qPrintable(qEnvironmentVariable("ZTV_FAULTS_LINE")));
    arguments.insert(arguments.end(), setting.line.begin(), setting.line.end());
    SimProcess sim(dir_->path().toStdString());
    QVERIFY(sim.Start(arguments));
    QVERIFY(WriteFileBytes(LogPath(), kEarlierLines));
    auto tool = MakeTool();
    tool->SetPort(sim.LinkPath());
    tool->face.findChild<QAction*>("actFastExchange")->setChecked(setting.fast);
    ModalBoxes boxes;

    // Esc in the progress window once the record was asked for: the timer
    // ticks only while the export lets messages through, between records.
    QTimer escape;
    escape.setInterval(0);
    QObject::connect(&escape, &QTimer::timeout, [&] {
      for (const test::SimRequest& r : sim.Requests()) {
        if (r.record != f.cancelAfter) continue;
        escape.stop();
        QTest::keyClick(&tool->progress, Qt::Key_Escape);
        return;
      }
    });
    if (f.cancelAfter > 0) escape.start();

    const CostMeter cost;
    switch (f.operation) {
      case Operation::SetClock:
        tool->face.findChild<QAction*>("actSetTime")->trigger();
        break;
      case Operation::BankList:
        RunGuarded([&] { tool->face.CB_BankDblClick(); });
        break;
      case Operation::Export:
        tool->SetBankText("0: 20.05.2024");
        tool->face.findChild<QAction*>("actReadBlock")->trigger();
        break;
      case Operation::Logging:
        Tick(*tool);
        break;
    }
    const double seconds = cost.WallSeconds();

    QCOMPARE(tool->Status(), f.status);
    QCOMPARE(boxes.Texts(), f.box.isEmpty() ? QStringList{} : QStringList{f.box});
    if (f.requests >= 0) QCOMPARE(int(sim.Requests().size()), f.requests);
    qInfo("took %.2f s", seconds);
    QVERIFY2((setting.fast || seconds >= f.atLeastSeconds) && seconds <= f.atMostSeconds,
             qPrintable(QString("took %1 s").arg(seconds)));
    QVERIFY(!tool->face.OperationRunning());
    QVERIFY(!tool->progress.isVisible());

    // Nothing already in the log is lost; a line comes only with its status.
    const QByteArray log = ReadFileBytes(LogPath());
    if (f.status.startsWith(Updated())) {
      QCOMPARE(log, kEarlierLines + f.status.mid(Updated().size()).toUtf8() + "\r\n");
    } else {
      QCOMPARE(log, kEarlierLines);
    }

    if (f.operation == Operation::BankList) QCOMPARE(tool->BankItems(), f.banks);

    if (f.operation == Operation::Export) {
      // The workbook keeps every row written before the export ended.
      QCOMPARE(tool->opened.size(), 1);
      const QJsonObject cells = WorkbookCells(tool->opened[0]);
      QVERIFY(!cells.isEmpty());
      QCOMPARE(cells["B1"].toObject()["value"].toString(),
               QStringLiteral("Отчёт по ZTV на  20.05.2024"));
      const int last = f.rows.isEmpty() ? 0 : f.rows.back();
      for (int position = 1; position <= last + 1; ++position) {
        const QString row = QString::number(position + 2);
        QCOMPARE(cells.contains("A" + row), f.rows.contains(position));
        if (!f.rows.contains(position)) continue;
        // 2024-05-20 from 00:00 every 5 minutes; an impossible date's row has
        // the error's text in its place.
        const QString minute = QString::number((position - 1) * 5);
        const bool badDate =
            f.name == Named(sim::FaultKind::InvalidDate, "export") && position == 5;
        QCOMPARE(cells["A" + row].toObject()["value"].toString(),
                 badDate ? kSimDateError.arg("2024.13.20 0:" + minute + ":0.100")
                         : QStringLiteral("2024-05-20T00:%1:00").arg(minute, 2, QChar('0')));
        // Every row holds the record the simulator keeps under its position.
        QCOMPARE(cells["E" + row].toObject()["value"].toDouble(), double(position));
      }
      QCOMPARE(cells.size(), 6 + 5 * static_cast<int>(f.rows.size()));
    }
  }

  // A whole bank with one impossible date in the middle runs to its end: the
  // row holds the record's values with the error's text in place of the
  // date, every other row is there, no box comes up, and the status line
  // counts it. With the fast exchange: the normal one takes 2.5 minutes for
  // a bank, and the table above shows both exchanges alike on such a row.
  void invalidDateExportRunsToItsEnd() {
    SimProcess sim(dir_->path().toStdString());
    QVERIFY(sim.Start({"--fault", sim::FaultText(sim::FaultKind::InvalidDate, "record=5")}));
    auto tool = MakeTool();
    tool->SetPort(sim.LinkPath());
    tool->face.findChild<QAction*>("actFastExchange")->setChecked(true);
    tool->SetBankText("0: 20.05.2024");
    ModalBoxes boxes;
    tool->face.findChild<QAction*>("actReadBlock")->trigger();

    QCOMPARE(boxes.Texts(), QStringList{});
    QCOMPARE(tool->Status(), QStringLiteral("Недопустимая дата в записях: 1"));
    QCOMPARE(int(sim.Requests().size()), 288);
    QVERIFY(!tool->progress.isVisible());
    QCOMPARE(tool->opened.size(), 1);
    const QJsonObject cells = WorkbookCells(tool->opened[0]);
    QCOMPARE(cells.size(), 6 + 288 * 5);
    QCOMPARE(cells["A7"].toObject()["value"].toString(),
             kSimDateError.arg("2024.13.20 0:20:0.100"));
    QCOMPARE(cells["E7"].toObject()["value"].toDouble(), 5.0);
    QCOMPARE(cells["A8"].toObject()["value"].toString(), QStringLiteral("2024-05-20T00:25:00"));
    QCOMPARE(cells["E290"].toObject()["value"].toDouble(), 288.0);
  }

  // The copy of record 2's reply only 30 ms after it: the normal read takes
  // both as one block and refuses it in every window, the fast read may take
  // the first and then meets the copy in record 3's exchange. Either way every
  // row in the workbook is its own record's, and records 1, 3 and 4 are there.
  void twiceLateCopyNeverFillsAnotherRow() {
    for (const bool fast : {false, true}) {
      qInfo("%s exchange", fast ? "fast" : "normal");
      SimProcess sim(dir_->path().toStdString());
      QVERIFY(sim.Start({"--fault", sim::FaultText(sim::FaultKind::TwiceLate, 30, "record=2")}));
      auto tool = MakeTool();
      tool->SetPort(sim.LinkPath());
      tool->face.findChild<QAction*>("actFastExchange")->setChecked(fast);
      tool->SetBankText("0: 20.05.2024");
      ModalBoxes boxes;
      QTimer escape;
      escape.setInterval(0);
      QObject::connect(&escape, &QTimer::timeout, [&] {
        for (const test::SimRequest& r : sim.Requests()) {
          if (r.record != 4) continue;
          escape.stop();
          QTest::keyClick(&tool->progress, Qt::Key_Escape);
          return;
        }
      });
      escape.start();
      tool->face.findChild<QAction*>("actReadBlock")->trigger();

      QCOMPARE(boxes.Texts(), QStringList{QString::fromUtf8(kExchangeAbortedText) + "."});
      if (!fast) QCOMPARE(tool->Status(), QStringLiteral("Не удалось прочитать данные №2"));
      const QJsonObject cells = WorkbookCells(tool->opened.at(0));
      for (int position = 1; position <= 4; ++position) {
        const QString row = QString::number(position + 2);
        if (position == 2 && !cells.contains("A" + row)) continue;
        QVERIFY2(cells.contains("E" + row), qPrintable(row));
        QCOMPARE(cells["E" + row].toObject()["value"].toDouble(), double(position));
        QCOMPARE(cells["A" + row].toObject()["value"].toString(),
                 QStringLiteral("2024-05-20T00:%1:00").arg((position - 1) * 5, 2, 10, QChar('0')));
      }
      QVERIFY(!cells.contains("A7"));
    }
  }

  // ---------------------------------------------------------------- device gone

  // The pty's other side closes while set clock waits for its reply: the
  // windows run out without a busy loop, the user reads "no answer", and the
  // next exchange works once a device is back on the same link.
  void deviceGoneMidExchange() {
    SimProcess sim(dir_->path().toStdString());
    QVERIFY(sim.Start({"--fault", sim::FaultText(sim::FaultKind::Silence, "cmd=8")}));
    auto tool = MakeTool();
    tool->SetPort(sim.LinkPath());
    ModalBoxes boxes;
    {
      const CostMeter cost;
      {
        DelayedKill kill(sim.Pid(), 1500);
        tool->face.actSetTimeExecute();
      }
      QCOMPARE(tool->Status(), QStringLiteral("От прибора нет ответа"));
      QVERIFY2(cost.WallSeconds() >= 6.5 && cost.WallSeconds() <= 12.0,
               qPrintable(QString("took %1 s").arg(cost.WallSeconds())));
      QVERIFY(Idle(cost));
    }
    // The sends after the device went met nobody.
    QString log;
    for (const std::string& line : sim.LogLines()) log += QString::fromStdString(line) + '\n';
    QVERIFY2(int(sim.Requests().size()) >= 1 && int(sim.Requests().size()) <= 2, qPrintable(log));

    QVERIFY(sim.Start());
    tool->face.actSetTimeExecute();
    QCOMPARE(tool->Status(), QStringLiteral("Время установленно корректно"));
    QCOMPARE(boxes.Texts(), QStringList{});
  }

  // Logging goes on through a device that goes away mid-exchange and stays
  // away for a tick: each tick says it read nothing, without a busy loop (the
  // tick with no device at all says so at once, with the reason), and the
  // lines before and after are all in the log.
  void deviceGoneWhileLogging() {
    SimProcess sim(dir_->path().toStdString());
    QVERIFY(sim.Start());
    QVERIFY(WriteFileBytes(LogPath(), kEarlierLines));
    auto tool = MakeTool();
    tool->SetPort(sim.LinkPath());
    ModalBoxes boxes;

    Tick(*tool);
    QVERIFY(tool->Status().startsWith(Updated()));
    const QByteArray first = tool->Status().mid(Updated().size()).toUtf8() + "\r\n";

    // A device on the same link that stops answering, then goes away.
    QVERIFY(sim.Start({"--fault", sim::FaultText(sim::FaultKind::Silence, "record=0")}));

    {
      const CostMeter cost;
      DelayedKill kill(sim.Pid(), 1500);
      Tick(*tool);  // the device goes away during this exchange
      QCOMPARE(tool->Status(), QString::fromUtf8(kLogNotReadText));
      QVERIFY(Idle(cost));
    }
    {
      // No device at all behind the link now. (The link the killed simulator
      // left points at a pty number that another test may have by now.)
      QFile::remove(QString::fromStdString(sim.LinkPath()));
      const CostMeter cost;
      tool->face.SetText(std::string());
      Tick(*tool);
      QCOMPARE(tool->Status(), QString::fromUtf8(kLogNotReadText) + " (порт " +
                                   QString::fromStdString(sim.LinkPath()) +
                                   " не открыт: No such file or directory)");
      QVERIFY2(cost.WallSeconds() < 1.0, qPrintable(QString("took %1 s").arg(cost.WallSeconds())));
    }
    QCOMPARE(ReadFileBytes(LogPath()), kEarlierLines + first);

    QVERIFY(sim.Start());
    Tick(*tool);
    QVERIFY(tool->Status().startsWith(Updated()));
    const QByteArray second = tool->Status().mid(Updated().size()).toUtf8() + "\r\n";
    QCOMPARE(ReadFileBytes(LogPath()), kEarlierLines + first + second);
    QCOMPARE(boxes.Texts(), QStringList{});
  }

  // ---------------------------------------------------------------- files

  // "Locked" here: another program holds an flock() lock on ZTV.txt (shared
  // or exclusive). The log honours it as a lock against writing, the way a
  // file opened without write sharing is locked on Windows: the reading is
  // reported as not written, and the next tick after the lock is gone writes.
  // Locks taken with fcntl()/lockf() are a separate kind that is not seen.
  void logLockedByAnotherProgram() {
    SimProcess sim(dir_->path().toStdString());
    QVERIFY(sim.Start());
    QVERIFY(WriteFileBytes(LogPath(), kEarlierLines));
    QProcess holder;
    holder.start(QStringLiteral("flock"), {"--exclusive", "--nonblock", "--no-fork", LogPath(),
                                           "sh", "-c", "echo held; exec sleep 60"});
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));
    auto tool = MakeTool();
    tool->SetPort(sim.LinkPath());
    ModalBoxes boxes;

    Tick(*tool);
    QCOMPARE(tool->Status(), QString::fromUtf8(kLogNotWrittenText));
    QCOMPARE(ReadFileBytes(LogPath()), kEarlierLines);

    holder.kill();
    QVERIFY(holder.waitForFinished(3000));
    Tick(*tool);
    QVERIFY(tool->Status().startsWith(Updated()));
    QCOMPARE(ReadFileBytes(LogPath()),
             kEarlierLines + tool->Status().mid(Updated().size()).toUtf8() + "\r\n");
    QCOMPARE(boxes.Texts(), QStringList{});
  }

  void logReadOnly() {
    SimProcess sim(dir_->path().toStdString());
    QVERIFY(sim.Start());
    QVERIFY(WriteFileBytes(LogPath(), kEarlierLines));
    auto tool = MakeTool();
    tool->SetPort(sim.LinkPath());
    ModalBoxes boxes;
    {
      ReadOnlyGuard readOnly(LogPath());
      if (!readOnly.Active()) QSKIP(qPrintable("no read-only file: " + readOnly.How()));
      Tick(*tool);
      QCOMPARE(tool->Status(), QString::fromUtf8(kLogNotWrittenText));
    }
    QCOMPARE(ReadFileBytes(LogPath()), kEarlierLines);
    Tick(*tool);  // writable again: the next tick writes
    QVERIFY(tool->Status().startsWith(Updated()));
    QCOMPARE(ReadFileBytes(LogPath()),
             kEarlierLines + tool->Status().mid(Updated().size()).toUtf8() + "\r\n");
    QCOMPARE(boxes.Texts(), QStringList{});
  }

  void logFolderReadOnly() {
    SimProcess sim(dir_->path().toStdString());
    QVERIFY(sim.Start());
    const QString folder = Path("program");
    QVERIFY(QDir().mkpath(folder));
    auto tool =
        std::make_unique<Tool>(folder, Path("documents"), QStringLiteral("ZTV-faults-folder"));
    tool->SetPort(sim.LinkPath());
    ModalBoxes boxes;
    {
      ReadOnlyGuard readOnly(folder);
      if (!readOnly.Active()) QSKIP(qPrintable("no read-only folder: " + readOnly.How()));
      Tick(*tool);
      QCOMPARE(tool->Status(), QString::fromUtf8(kLogNotWrittenText));
      QVERIFY(!QFileInfo::exists(folder + "/ZTV.txt"));
    }
    Tick(*tool);
    QVERIFY(tool->Status().startsWith(Updated()));
    QCOMPARE(ReadFileBytes(folder + "/ZTV.txt"),
             tool->Status().mid(Updated().size()).toUtf8() + "\r\n");
    QCOMPARE(boxes.Texts(), QStringList{});
  }

  // The file may grow by only 10 more bytes: the line is cut part-way by the
  // system. The part is taken back, the error box says why, and the log holds
  // whole lines only; with room again the next tick writes its line.
  void logFileSizeLimitMidLine() {
    SimProcess sim(dir_->path().toStdString());
    QVERIFY(sim.Start());
    // Long enough that the serial port's small lock file stays within the limit.
    const QByteArray earlier = kEarlierLines.repeated(40);
    QVERIFY(WriteFileBytes(LogPath(), earlier));
    auto tool = MakeTool();
    tool->SetPort(sim.LinkPath());
    tool->face.SetText(std::string("earlier"));
    ModalBoxes boxes;

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(earlier.size() + 10);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    Tick(*tool);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    QCOMPARE(boxes.Texts().size(), 1);
    QVERIFY2(boxes.Texts()[0].startsWith("Ошибка записи в файл " + LogPath()),
             qPrintable(boxes.Texts()[0]));
    QVERIFY2(boxes.Texts()[0].endsWith("File too large."), qPrintable(boxes.Texts()[0]));
    QCOMPARE(tool->Status(), QStringLiteral("earlier"));
    QCOMPARE(ReadFileBytes(LogPath()), earlier);

    Tick(*tool);
    QVERIFY(tool->Status().startsWith(Updated()));
    QCOMPARE(ReadFileBytes(LogPath()),
             earlier + tool->Status().mid(Updated().size()).toUtf8() + "\r\n");
  }

  // ---------------------------------------------------------------- workbook

  // Escape held while record 4 is asked for: the export ends with the cancel,
  // record 4 is never sent, and the three rows before it stay in the workbook.
  void exportEndedByEscapeKeepsRows() {
    SimProcess sim(dir_->path().toStdString());
    QVERIFY(sim.Start());
    EscapeFromSample escape(3 * 6 + 1);  // after three exchanges of six windows
    auto tool = MakeTool(&escape);
    tool->SetPort(sim.LinkPath());
    tool->SetBankText("0: 20.05.2024");
    ModalBoxes boxes;
    tool->face.findChild<QAction*>("actReadBlock")->trigger();

    QCOMPARE(boxes.Texts(), QStringList{"Отменено пользователем."});
    QCOMPARE(tool->Status(), QStringLiteral("Отменено пользователем"));
    QCOMPARE(int(sim.Requests().size()), 3);
    QVERIFY(!tool->progress.isVisible());
    QCOMPARE(tool->opened.size(), 1);
    const QJsonObject cells = WorkbookCells(tool->opened[0]);
    for (int row = 3; row <= 5; ++row) {
      QCOMPARE(cells["E" + QString::number(row)].toObject()["value"].toDouble(), double(row - 2));
    }
    QVERIFY(!cells.contains("A6"));
    QCOMPARE(cells.size(), 6 + 3 * 5);
  }

  // No folder can hold the workbook: the export says so, with what failed
  // and where, before it asks the instrument for anything.
  void exportWithoutWorkbookFolder() {
    SimProcess sim(dir_->path().toStdString());
    QVERIFY(sim.Start());
    QVERIFY(WriteFileBytes(Path("not-a-folder"), "x"));
    auto tool = std::make_unique<Tool>(dir_->path(), Path("not-a-folder/documents"),
                                       QStringLiteral("ZTV-faults-nofolder"));
    tool->SetPort(sim.LinkPath());
    tool->SetBankText("0: 20.05.2024");
    ModalBoxes boxes;
    tool->face.findChild<QAction*>("actReadBlock")->trigger();

    QCOMPARE(tool->Status(), "Не удалось запустить Excel: не удалось создать папку " +
                                 Path("not-a-folder/documents") + ": " + std::strerror(ENOTDIR));
    QCOMPARE(int(sim.Requests().size()), 0);
    QVERIFY(!tool->progress.isVisible());
    QCOMPARE(tool->opened, QStringList{});
    QCOMPARE(boxes.Texts(), QStringList{});
  }
};

// Writes the scenarios to `path`, one a line, for the build to make a CTest
// test of each (see CMakeLists.txt): "simulatorFaults:<name> simulator",
// with " burst" for a burst fault, then every other test function by name.
int WriteScenarioList(const char* path) {
  std::ofstream out(path);
  const QMetaObject& meta = FaultScenariosTest::staticMetaObject;
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
    const QMetaMethod method = meta.method(i);
    const QByteArray name = method.name();
    if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
        name == "init" || name == "cleanup" || name.endsWith("_data")) {
      continue;
    }
    if (name != "simulatorFaults") {
      out << name.constData() << "\n";
      continue;
    }
    for (const SimulatorFault& f : SimulatorFaults()) {
      out << name.constData() << ":" << f.name << " simulator" << (f.burst ? " burst" : "") << "\n";
    }
  }
  out.close();
  return out ? 0 : 1;
}

}  // namespace ztv::faults

int main(int argc, char* argv[]) {
  if (argc == 3 && std::strcmp(argv[1], "--list-scenarios") == 0) {
    return ztv::faults::WriteScenarioList(argv[2]);
  }
  QApplication app(argc, argv);
  ztv::faults::FaultScenariosTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "FaultScenariosTest.moc"
