// Setting the instrument's clock from the main window, end to end: Ctrl+T,
// the real serial port on a pseudo-terminal, the simulator ztv-sim playing
// the instrument and logging the bytes it received (stopped when each test
// ends, with a time limit as the backstop). The replies the
// simulator cannot give (a 31-byte reply, silence without a long real wait)
// come from a scripted port on a virtual clock.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "FaceFixture.h"
#include "ModalBoxes.h"
#include "SetClock.h"
#include "SimProcess.h"
#include "TestMain.h"

using ztv::Bytes;
using ztv::DateTime;
using ztv::test::FaceFixture;
using ztv::test::ModalBoxes;
using ztv::test::SimProcess;

namespace {

const QString kClockSet = QStringLiteral("Время установленно корректно");
const QString kClockError = QStringLiteral("Ошибка при установке времени");
const QString kNoAnswer = QStringLiteral("От прибора нет ответа");
const QString kBadAddressBox = QStringLiteral("Неправильно задан адрес устройства.");

QString Field(const QString& line, int index) {
  return line.split(QStringLiteral(" | ")).value(index).trimmed();
}

QString Hex(const Bytes& bytes) {
  QStringList parts;
  for (auto b : bytes) parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  return parts.join(QLatin1Char(' '));
}

// A 14-byte acknowledgement from the given address with the given command.
Bytes Acknowledgement(const std::string& from, std::uint8_t command) {
  Bytes frame = ztv::BuildFrame("1.1.1", from, command, 1, {});
  frame.resize(ztv::kMinFrameSize);
  return frame;
}

}  // namespace

Q_DECLARE_METATYPE(DateTime)
Q_DECLARE_METATYPE(Bytes)

class SetClockEndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void clockFrameReachesTheSimulator_data();
  void clockFrameReachesTheSimulator();
  void badAddressSendsNothingToTheSimulator();
  void replyLengthDecidesTheOutcome_data();
  void replyLengthDecidesTheOutcome();

 private:
  // The windows on the real serial port and clocks, the local clock fixed.
  bool StartOnRealPort(const QString& portText);
  std::unique_ptr<FaceFixture> fx_;
  std::unique_ptr<ModalBoxes> boxes_;
  int run_ = 0;
};

void SetClockEndToEndTest::init() {
  fx_ = std::make_unique<FaceFixture>(QStringLiteral("SetClockEndToEndTest-%1").arg(++run_));
  boxes_ = std::make_unique<ModalBoxes>();
}

void SetClockEndToEndTest::cleanup() {
  fx_.reset();
  boxes_.reset();
}

bool SetClockEndToEndTest::StartOnRealPort(const QString& portText) {
  ztv::TFaceOptions options = fx_->RealPortOptions();
  options.escapeProbe = nullptr;
  fx_->Start(std::move(options)).Face.show();
  if (!QTest::qWaitForWindowActive(&fx_->Face(), 5000)) return false;
  // Typed into the port box as a user would.
  auto* port = fx_->Control<QComboBox>("CB_ComPort");
  port->setFocus();
  port->lineEdit()->selectAll();
  QTest::keyClicks(port->lineEdit(), portText);
  return port->currentText() == portText;
}

void SetClockEndToEndTest::clockFrameReachesTheSimulator_data() {
  QTest::addColumn<QStringList>("simulatorOptions");
  QTest::addColumn<QString>("address");
  QTest::addColumn<DateTime>("now");
  QTest::addColumn<QString>("frame");  // the whole frame, or its start
  QTest::addColumn<QString>("outcome");
  QTest::newRow("last second of 2005 at the default address")
      << QStringList{} << "255.255.255" << DateTime{2005, 12, 31, 23, 59, 59, 0}
      << "FF FF FF 01 01 01 08 01 07 00 2F 83 75 80 01 00 59 23 31 12 05 25 90 05 00"
      << "ack: clock set to 2005-12-31 23:59";
  QTest::newRow("seconds are dropped, another instrument address")
      << QStringList{"--address", "10.20.30"} << "10.20.30" << DateTime{2006, 3, 7, 9, 5, 30, 0}
      << "0A 14 1E 01 01 01 08 01 07 00"
      << "ack: clock set to 2006-03-07 09:05";
}

void SetClockEndToEndTest::clockFrameReachesTheSimulator() {
  QFETCH(QStringList, simulatorOptions);
  QFETCH(QString, address);
  QFETCH(DateTime, now);
  QFETCH(QString, frame);
  QFETCH(QString, outcome);
  SimProcess sim;
  std::vector<std::string> arguments;
  for (const QString& option : simulatorOptions) arguments.push_back(option.toStdString());
  QVERIFY(sim.Start(arguments, 60));
  fx_->localClock.now = now;
  QVERIFY(StartOnRealPort(QString::fromStdString(sim.LinkPath())));
  fx_->Control<QLineEdit>("LE_DeviceAdr")->setText(address);
  auto* status = fx_->Control<QLabel>("StatusText");
  status->setText(QStringLiteral("an earlier outcome"));

  QTest::keyClick(&fx_->Face(), Qt::Key_T, Qt::ControlModifier);

  QCOMPARE(status->text(), kClockSet);
  QCOMPARE(boxes_->Texts(), QStringList());
  QTRY_COMPARE_WITH_TIMEOUT(sim.LogLines().size(), std::size_t(1), 2000);
  const QString line = QString::fromStdString(sim.LogLines().at(0));
  const QString received = Field(line, 1);
  QVERIFY2(received.startsWith(QStringLiteral("rx ") + frame), qPrintable(line));
  // 25 bytes: 18 of header and checksums, the 7-byte payload.
  QCOMPARE(received.mid(3).split(QLatin1Char(' ')).size(), 25);
  const Bytes payload = ztv::ClockPayload(now);
  QCOMPARE(received.mid(3 + 14 * 3, 7 * 3 - 1), Hex(payload));
  QCOMPARE(Field(line, 2), QStringLiteral("cmd 8"));
  QCOMPARE(Field(line, 4), outcome);
  // One request, answered at once: no re-send.
  QTest::qWait(300);
  QCOMPARE(sim.LogLines().size(), std::size_t(1));
}

void SetClockEndToEndTest::badAddressSendsNothingToTheSimulator() {
  SimProcess sim;
  QVERIFY(sim.Start({}, 60));
  QVERIFY(StartOnRealPort(QString::fromStdString(sim.LinkPath())));
  fx_->Control<QLineEdit>("LE_DeviceAdr")->setText(QStringLiteral("255.255"));
  auto* status = fx_->Control<QLabel>("StatusText");
  status->setText(QStringLiteral("an earlier outcome"));

  QTest::keyClick(&fx_->Face(), Qt::Key_T, Qt::ControlModifier);

  QCOMPARE(boxes_->Texts(), QStringList{kBadAddressBox});
  QCOMPARE(boxes_->seen[0].title, QStringLiteral("ZTV"));
  QCOMPARE(boxes_->seen[0].icon, QMessageBox::Critical);
  QCOMPARE(status->text(), QString());
  // Give a stray byte time to arrive: the simulator logs even a run of bytes
  // that makes no request.
  QTest::qWait(700);
  const std::vector<std::string> lines = sim.LogLines();
  QVERIFY2(lines.empty(), lines.empty() ? "" : lines.front().c_str());
}

void SetClockEndToEndTest::replyLengthDecidesTheOutcome_data() {
  QTest::addColumn<bool>("silent");
  QTest::addColumn<Bytes>("reply");
  QTest::addColumn<QString>("status");
  QTest::addColumn<int>("sends");
  QTest::newRow("14-byte acknowledgement")
      << false << Acknowledgement("255.255.255", 8) << kClockSet << 1;
  QTest::newRow("14 bytes from any address with any command")
      << false << Acknowledgement("1.2.3", 6) << kClockSet << 1;
  QTest::newRow("31-byte reply") << false
                                 << ztv::test::ReplyFrame(
                                        8, ztv::test::RecordPayload(
                                               0, {0x59, 0x23, 0x31, 0x12, 0x05}, 150, 288, 0xE464))
                                 << kClockError << 1;
  // Sent again at the start of each of the six reply windows.
  QTest::newRow("silent instrument") << true << Bytes{} << kNoAnswer << 6;
}

void SetClockEndToEndTest::replyLengthDecidesTheOutcome() {
  QFETCH(bool, silent);
  QFETCH(Bytes, reply);
  QFETCH(QString, status);
  QFETCH(int, sends);
  fx_->instrument.silent = silent;
  fx_->instrument.clockReply = reply;
  fx_->localClock.now = DateTime{2005, 12, 31, 23, 59, 59, 0};
  QVERIFY(fx_->StartAndShow());
  auto* line = fx_->Control<QLabel>("StatusText");
  line->setText(QStringLiteral("an earlier outcome"));
  const auto start = fx_->clock.now;

  QTest::keyClick(&fx_->Face(), Qt::Key_T, Qt::ControlModifier);

  QCOMPARE(line->text(), status);
  QCOMPARE(boxes_->Texts(), QStringList());
  QCOMPARE(int(fx_->port.sends.size()), sends);
  for (const auto& sent : fx_->port.sends) {
    QCOMPARE(Hex(sent.frame), QStringLiteral("FF FF FF 01 01 01 08 01 07 00 2F 83 75 80 01 00 59 "
                                             "23 31 12 05 25 90 05 00"));
  }
  // The port was open for this one exchange only.
  QCOMPARE(fx_->port.opens, 1);
  QCOMPARE(fx_->port.closes, 1);
  QVERIFY(!fx_->port.IsOpen());
  if (silent) {
    // Five windows of 1 s and one of 2 s: 7 to 10 s of the instrument's time.
    const auto waited = (fx_->clock.now - start).count();
    QVERIFY2(waited >= 7000 && waited <= 10000, qPrintable(QString::number(waited)));
  }
}

ZTV_TEST_MAIN(SetClockEndToEndTest)
#include "SetClockEndToEndTest.moc"
