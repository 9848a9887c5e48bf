// The window's part in the crash harness: the tool's real windows, offscreen,
// on the real serial port (ztv-sim's pseudo-terminal), logging the current
// reading every second into ZTV.txt and the user's archive
// ($XDG_DATA_HOME/ztv/archive.sqlite), with the chart window open on its
// "Архив" tab, which reads the archive again after every reading kept. So
// the process holds the recorder's connection and the chart's at once, as a
// user's window does. It runs until it is killed.
//
//   crash_window --port DEVICE --address A.B.C --dir FOLDER
//
// FOLDER is the program's folder (ZTV.txt goes there). Each new text of the
// status line and each read of the chart's archive tab are printed on
// standard output; a modal box is printed and closed, so the window never
// stops on one.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <string>

#include "ChartWindow.h"
#include "Startup.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: crash_window --port DEVICE --address A.B.C --dir FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QString port, address, dir;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--port")) {
      port = args[i + 1];
    } else if (args[i] == QLatin1String("--address")) {
      address = args[i + 1];
    } else if (args[i] == QLatin1String("--dir")) {
      dir = args[i + 1];
    } else {
      return Usage();
    }
  }
  if (port.isEmpty() || address.isEmpty() || dir.isEmpty()) return Usage();

  ztv::TFaceOptions options;
  // Settings of its own: ztv-cli, reading the window's settings, keeps its
  // defaults (the archive on).
  options.settingsName = QStringLiteral("ZTVCrashWindow");
  options.appDir = dir.endsWith('/') ? dir : dir + '/';
  options.documentsDir = dir;
  options.openWorkbook = [](const QString&) { return true; };
  options.startTimer = true;  // the window's own one-second timer
  // options.archivePath stays empty: the user's archive, as the tool keeps it.
  ztv::ApplicationWindows windows(std::move(options));
  ztv::TFace& face = windows.Face;
  face.show();
  face.findChild<QComboBox*>(QStringLiteral("CB_ComPort"))->setEditText(port);
  face.findChild<QLineEdit*>(QStringLiteral("LE_DeviceAdr"))->setText(address);
  face.findChild<QSpinBox*>(QStringLiteral("RxSpE_AutoTime"))->setValue(1);
  face.findChild<QCheckBox*>(QStringLiteral("CB_ReadToFile"))->setChecked(true);
  // The chart window on its archive tab, as a user leaves it beside the log.
  face.actChartExecute();
  if (face.Chart()) face.Chart()->ShowSource(ztv::ChartWindow::Source::Archive);

  QTimer watch;
  std::string status;
  int queries = 0;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      const auto* message = qobject_cast<QMessageBox*>(box);
      std::printf("box: %s\n", message ? message->text().toUtf8().constData() : "(modal window)");
      std::fflush(stdout);
      box->close();
    }
    // Each read of the chart's archive tab, once answered: what it found,
    // or its note.
    if (ztv::ChartWindow* chart = face.Chart();
        chart && !chart->ArchiveBusy() && chart->ArchiveQueries() != queries) {
      queries = chart->ArchiveQueries();
      std::printf("chart: query %d, %d logged readings; %s\n", queries,
                  static_cast<int>(chart->ArchiveLogReadings().Size()),
                  chart->ArchiveNote().isEmpty() ? "read"
                                                 : chart->ArchiveNote().toUtf8().constData());
      std::fflush(stdout);
    }
    const std::string now = face.Text();
    if (now != status) {
      status = now;
      std::printf("status: %s\n", status.c_str());
      std::fflush(stdout);
    }
  });
  watch.start(100);
  return app.exec();
}
