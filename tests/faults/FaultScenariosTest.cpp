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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTest>
#include <atomic>
#include <cstring>
#include <thread>

#include "CurrentDataLog.h"
#include "ErrorBox.h"
#include "FaultHarness.h"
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
  QStringList line;  // ztv-sim options
};

RunSetting Setting() {
  RunSetting setting;
  setting.fast = qEnvironmentVariable("ZTV_FAULTS_EXCHANGE") == QLatin1String("fast");
  setting.line = qEnvironmentVariable("ZTV_FAULTS_LINE").split(' ', Qt::SkipEmptyParts);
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

  void simulatorFaults_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("box");            // the error box's text; empty: none
    QTest::addColumn<QStringList>("banks");      // bank list: the entries
    QTest::addColumn<QList<int>>("rows");        // export: the positions written
    QTest::addColumn<int>("requests");           // requests the simulator saw; -1: any
    QTest::addColumn<double>("atLeastSeconds");  // the operation's wall time
    QTest::addColumn<double>("atMostSeconds");

    const QString dateError = "''%1'' is not a valid date and time.";
    const QString notRead = QString::fromUtf8(kLogNotReadText);
    // Bank export of bank 0 meets its fault at record 2; an impossible date at
    // record 3 ends it there, so each export scenario takes seconds.
    const QStringList endAt3{"--fault", "invalid-date@record=3"};
    const QString endAt3Box = dateError.arg("2024.13.20 0:10:0.100");

    // A silent instrument: six sends over 7 to 10 s, then no answer.
    QTest::newRow("silence") << QStringList{"--fault", "silence@cmd=8"} << Operation::SetClock
                             << "От прибора нет ответа"
                             << "" << QStringList{} << QList<int>{} << 6 << 7.0 << 12.0;
    // The reply to the first send arrives in window 2 and is still taken.
    QTest::newRow("delay") << QStringList{"--fault", "delay=1200@cmd=8"} << Operation::SetClock
                           << "Время установленно корректно"
                           << "" << QStringList{} << QList<int>{} << 2 << 1.2 << 6.5;
    QTest::newRow("bad-header") << QStringList{"--fault", "bad-header@record=865"}
                                << Operation::BankList << "Список банков обновлён"
                                << "" << QStringList{"0: 20.05.2024"} << QList<int>{} << 15 << 7.0
                                << 35.0;
    QTest::newRow("bad-payload") << QStringList{"--fault", "bad-payload@record=1"}
                                 << Operation::BankList << "Список банков обновлён"
                                 << "" << QStringList{"3: 03.06.2024"} << QList<int>{} << 15 << 7.0
                                 << 35.0;
    QTest::newRow("no-active-banks")
        << QStringList{"--fault", "bad-payload@record=1", "--fault", "all-ffff@record=865"}
        << Operation::BankList << "Нет активных банков"
        << "" << QStringList{} << QList<int>{} << 15 << 7.0 << 35.0;
    // A 5-byte block ends window 1 at once; window 2 sends again.
    QTest::newRow("short") << QStringList{"--fault", "short@first=1"} << Operation::SetClock
                           << "Время установленно корректно"
                           << "" << QStringList{} << QList<int>{} << 2 << 0.5 << 6.5;
    // Two replies in one burst are one block that is no reply.
    QTest::newRow("double") << QStringList{"--fault", "double@record=0"} << Operation::Logging
                            << notRead << "" << QStringList{} << QList<int>{} << 6 << 7.0 << 12.0;
    // An acknowledgement (payload length 0) is taken whole, trailing bytes
    // and all: 17 bytes are no clean acknowledgement.
    QTest::newRow("trailing-ack") << QStringList{"--fault", "trailing@cmd=8"} << Operation::SetClock
                                  << "Ошибка при установке времени"
                                  << "" << QStringList{} << QList<int>{} << 1 << 0.0 << 5.0;
    QTest::newRow("trailing-record")
        << QStringList{"--fault", "trailing@record=0"} << Operation::Logging << notRead << ""
        << QStringList{} << QList<int>{} << 6 << 7.0 << 12.0;
    QTest::newRow("invalid-date-export")
        << QStringList{"--fault", "invalid-date@record=5"} << Operation::Export << ""
        << dateError.arg("2024.13.20 0:20:0.100") << QStringList{} << QList<int>{1, 2, 3, 4} << 5
        << 0.0 << 10.0;
    QTest::newRow("invalid-date-banks")
        << QStringList{"--fault", "invalid-date@record=865"} << Operation::BankList << ""
        << dateError.arg("2024.13.3 8:0:0.100") << QStringList{"0: 20.05.2024"} << QList<int>{} << 4
        << 0.0 << 10.0;
    QTest::newRow("all-ffff-logging")
        << QStringList{"--fault", "all-ffff@record=0"} << Operation::Logging << "Нет данных по №0"
        << "" << QStringList{} << QList<int>{} << 1 << 0.0 << 5.0;
    QTest::newRow("all-ffff-export")
        << (QStringList{"--fault", "all-ffff@record=2"} + endAt3) << Operation::Export
        << "Нет данных по №2" << endAt3Box << QStringList{} << QList<int>{1} << 3 << 0.0 << 10.0;
    // An empty record names the index of its reply, not the number asked for.
    QTest::newRow("empty-index-logging")
        << QStringList{"--fault", "all-ffff@record=0", "--fault", "index=4660@record=0"}
        << Operation::Logging << "Нет данных по №4660"
        << "" << QStringList{} << QList<int>{} << 1 << 0.0 << 5.0;
    QTest::newRow("empty-index-export")
        << (QStringList{"--fault", "all-ffff@record=2", "--fault", "index=4660@record=2"} + endAt3)
        << Operation::Export << "Нет данных по №4660" << endAt3Box << QStringList{} << QList<int>{1}
        << 3 << 0.0 << 10.0;
    // The record index is shown as it comes; it is never compared.
    QTest::newRow("wrong-index") << (QStringList{"--fault", "wrong-index@record=2"} + endAt3)
                                 << Operation::Export << "" << endAt3Box << QStringList{}
                                 << QList<int>{1, 2} << 3 << 0.0 << 10.0;
    QTest::newRow("ack14-logging")
        << QStringList{"--fault", "ack14@record=0"} << Operation::Logging << notRead << ""
        << QStringList{} << QList<int>{} << 1 << 0.0 << 5.0;
    QTest::newRow("ack14-export") << (QStringList{"--fault", "ack14@record=2"} + endAt3)
                                  << Operation::Export << "Не удалось прочитать данные №2"
                                  << endAt3Box << QStringList{} << QList<int>{1} << 3 << 0.0
                                  << 10.0;
  }

  void simulatorFaults() {
    QFETCH(QStringList, faults);
    QFETCH(Operation, operation);
    QFETCH(QString, status);
    QFETCH(QString, box);
    QFETCH(QStringList, banks);
    QFETCH(QList<int>, rows);
    QFETCH(int, requests);
    QFETCH(double, atLeastSeconds);
    QFETCH(double, atMostSeconds);

    const RunSetting setting = Setting();
    qInfo("%s exchange, line options: %s", setting.fast ? "fast" : "normal",
          setting.line.isEmpty() ? "none" : qPrintable(setting.line.join(' ')));
    Simulator sim(dir_->path());
    QVERIFY(sim.Start(faults + setting.line));
    QVERIFY(WriteFileBytes(LogPath(), kEarlierLines));
    auto tool = MakeTool();
    tool->SetPort(sim.LinkPath());
    tool->face.findChild<QAction*>("actFastExchange")->setChecked(setting.fast);
    ModalBoxes boxes;

    const CostMeter cost;
    switch (operation) {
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

    QCOMPARE(tool->Status(), status);
    QCOMPARE(boxes.Texts(), box.isEmpty() ? QStringList{} : QStringList{box});
    if (requests >= 0) QCOMPARE(int(sim.Requests().size()), requests);
    qInfo("took %.2f s", seconds);
    QVERIFY2((setting.fast || seconds >= atLeastSeconds) && seconds <= atMostSeconds,
             qPrintable(QString("took %1 s").arg(seconds)));
    QVERIFY(!tool->face.OperationRunning());
    QVERIFY(!tool->progress.isVisible());

    // Nothing already in the log is lost; a line comes only with its status.
    const QByteArray log = ReadFileBytes(LogPath());
    if (status.startsWith(Updated())) {
      QCOMPARE(log, kEarlierLines + status.mid(Updated().size()).toUtf8() + "\r\n");
    } else {
      QCOMPARE(log, kEarlierLines);
    }

    if (operation == Operation::BankList) QCOMPARE(tool->BankItems(), banks);

    if (operation == Operation::Export) {
      // The workbook keeps every row written before the export ended.
      QCOMPARE(tool->opened.size(), 1);
      const QJsonObject cells = ReadWorkbookCells(tool->opened[0]);
      QVERIFY(!cells.isEmpty());
      QCOMPARE(cells["B1"].toObject()["value"].toString(),
               QStringLiteral("Отчёт по ZTV на  20.05.2024"));
      const int last = rows.isEmpty() ? 0 : rows.back();
      for (int position = 1; position <= last + 1; ++position) {
        const QString row = QString::number(position + 2);
        QCOMPARE(cells.contains("A" + row), rows.contains(position));
        if (!rows.contains(position)) continue;
        // 2024-05-20 from 00:00 every 5 minutes.
        QCOMPARE(cells["A" + row].toObject()["value"].toString(),
                 QStringLiteral("2024-05-20T00:%1:00").arg((position - 1) * 5, 2, 10, QChar('0')));
        const int index = QTest::currentDataTag() == QByteArray("wrong-index") && position == 2
                              ? position + 1
                              : position;
        QCOMPARE(cells["E" + row].toObject()["value"].toDouble(), double(index));
      }
      QCOMPARE(cells.size(), 6 + 5 * static_cast<int>(rows.size()));
    }
  }

  // ---------------------------------------------------------------- device gone

  // The pty's other side closes while set clock waits for its reply: the
  // windows run out without a busy loop, the user reads "no answer", and the
  // next exchange works once a device is back on the same link.
  void deviceGoneMidExchange() {
    Simulator sim(dir_->path());
    QVERIFY(sim.Start({"--fault", "silence@cmd=8"}));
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
    QVERIFY2(int(sim.Requests().size()) >= 1 && int(sim.Requests().size()) <= 2,
             qPrintable(sim.LogLines().join('\n')));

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
    Simulator sim(dir_->path());
    QVERIFY(sim.Start());
    QVERIFY(WriteFileBytes(LogPath(), kEarlierLines));
    auto tool = MakeTool();
    tool->SetPort(sim.LinkPath());
    ModalBoxes boxes;

    Tick(*tool);
    QVERIFY(tool->Status().startsWith(Updated()));
    const QByteArray first = tool->Status().mid(Updated().size()).toUtf8() + "\r\n";

    // A device on the same link that stops answering, then goes away.
    QVERIFY(sim.Start({"--fault", "silence@record=0"}));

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
      QFile::remove(sim.LinkPath());
      const CostMeter cost;
      tool->face.SetText(std::string());
      Tick(*tool);
      QCOMPARE(tool->Status(), QString::fromUtf8(kLogNotReadText) + " (порт " + sim.LinkPath() +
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
    Simulator sim(dir_->path());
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
    Simulator sim(dir_->path());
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
    Simulator sim(dir_->path());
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
    Simulator sim(dir_->path());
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
    Simulator sim(dir_->path());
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
    const QJsonObject cells = ReadWorkbookCells(tool->opened[0]);
    for (int row = 3; row <= 5; ++row) {
      QCOMPARE(cells["E" + QString::number(row)].toObject()["value"].toDouble(), double(row - 2));
    }
    QVERIFY(!cells.contains("A6"));
    QCOMPARE(cells.size(), 6 + 3 * 5);
  }

  // No folder can hold the workbook: the export says so, with what failed
  // and where, before it asks the instrument for anything.
  void exportWithoutWorkbookFolder() {
    Simulator sim(dir_->path());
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

}  // namespace ztv::faults

QTEST_MAIN(ztv::faults::FaultScenariosTest)
#include "FaultScenariosTest.moc"
