// A port that cannot be opened, through the main window with the real serial
// port: each operation says so at once, in its own words, with the port's
// name and the system's reason, instead of waiting 7 s for a silent
// instrument.

#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include "FaceFixture.h"
#include "ModalBoxes.h"
#include "NoPermissionOverride.h"

using ztv::test::FaceFixture;
using ztv::test::ModalBoxes;
using ztv::test::NoPermissionOverride;

namespace {

enum class Operation { SetClock, BankList, Export, Logging };

// The group that owns a device, by name.
// "владелец anna, группа tty" of the device at `path`.
QString Owners(const QString& path) {
  struct stat info {};
  if (stat(path.toLocal8Bit().constData(), &info) != 0) return {};
  const passwd* u = getpwuid(info.st_uid);
  const group* g = getgrgid(info.st_gid);
  return QStringLiteral("владелец %1, группа %2")
      .arg(u ? QString::fromLocal8Bit(u->pw_name) : QString::number(info.st_uid),
           g ? QString::fromLocal8Bit(g->gr_name) : QString::number(info.st_gid));
}

}  // namespace

Q_DECLARE_METATYPE(Operation)

class PortFailureWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void eachOperationSaysWhyAtOnce_data();
  void eachOperationSaysWhyAtOnce();

 private:
  std::unique_ptr<FaceFixture> fx_;
  std::unique_ptr<ModalBoxes> boxes_;
  int run_ = 0;
};

void PortFailureWindowTest::init() {
  fx_ = std::make_unique<FaceFixture>(QStringLiteral("PortFailureWindowTest-%1").arg(++run_));
  boxes_ = std::make_unique<ModalBoxes>();
}

void PortFailureWindowTest::cleanup() {
  fx_.reset();
  QCOMPARE(boxes_->Texts(), QStringList());
  boxes_.reset();
}

void PortFailureWindowTest::eachOperationSaysWhyAtOnce_data() {
  QTest::addColumn<bool>("permission");  // a device without permission; else a missing path
  QTest::addColumn<bool>("fast");
  QTest::addColumn<Operation>("operation");
  QTest::addColumn<QString>("status");
  const struct {
    const char* name;
    Operation operation;
    const char* status;
  } operations[] = {
      {"set-clock", Operation::SetClock, "От прибора нет ответа"},
      {"bank-list", Operation::BankList, "Нет активных банков"},
      {"export", Operation::Export, "Не удалось прочитать данные №288"},
      {"logging", Operation::Logging, "Не удалось прочитать данные для обновления в файле"},
  };
  for (bool permission : {false, true}) {
    for (const auto& o : operations) {
      for (bool fast : {false, true}) {
        QTest::addRow("%s-%s%s", permission ? "no-permission" : "missing-device", o.name,
                      fast ? "-fast" : "")
            << permission << fast << o.operation << QString::fromUtf8(o.status);
      }
    }
  }
}

void PortFailureWindowTest::eachOperationSaysWhyAtOnce() {
  QFETCH(bool, permission);
  QFETCH(bool, fast);
  QFETCH(Operation, operation);
  QFETCH(QString, status);

  QString device = fx_->dir.filePath("no-such-device");
  QString reason = QStringLiteral("No such file or directory");
  int master = -1;
  int slave = -1;
  std::unique_ptr<NoPermissionOverride> noOverride;
  if (permission) {
    char name[256] = {};
    QVERIFY(openpty(&master, &slave, name, nullptr, nullptr) == 0);
    device = QString::fromLocal8Bit(name);
    QCOMPARE(chmod(name, 0), 0);
    noOverride = std::make_unique<NoPermissionOverride>();
    if (!noOverride->Active()) {
      close(master);
      close(slave);
      QSKIP("the device's mode bits cannot be made to hold for this process");
    }
    // No group would help with no bits at all: the device is not open to us.
    reason = QStringLiteral(
                 "Permission denied; устройство закрыто для чтения и записи этому пользователю "
                 "(%1, права ---------)")
                 .arg(Owners(device));
  }

  fx_->Start(fx_->RealPortOptions());
  fx_->SetPort(device);
  fx_->Control<QAction>("actFastExchange")->setChecked(fast);
  fx_->Control<QComboBox>("CB_Bank")->setEditText(QStringLiteral("0: 20.05.2024"));

  QElapsedTimer timer;
  timer.start();
  switch (operation) {
    case Operation::SetClock:
      fx_->Control<QAction>("actSetTime")->trigger();
      break;
    case Operation::BankList:
      fx_->Face().CB_BankDblClick();
      break;
    case Operation::Export:
      fx_->Control<QAction>("actReadBlock")->trigger();
      break;
    case Operation::Logging:
      fx_->Face().Logger().Tick({true, 1});
      break;
  }
  const qint64 took = timer.elapsed();
  noOverride.reset();
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);

  QCOMPARE(fx_->Status(), status + QStringLiteral(" (порт %1 не открыт: %2)").arg(device, reason));
  // No reply windows: not even one second, where a silent instrument takes 7.
  // (The export's 288 attempts and its workbook take a little longer.)
  QVERIFY2(took < 3000, qPrintable(QString("took %1 ms").arg(took)));
  if (operation == Operation::BankList) {
    QCOMPARE(fx_->Control<QComboBox>("CB_Bank")->currentText(),
             QStringLiteral("Нет активных банков"));
  }
}

QTEST_MAIN(PortFailureWindowTest)
#include "PortFailureWindowTest.moc"
