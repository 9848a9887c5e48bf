// Start-up: fixes the number format, prepares the application, creates the
// main window, the About box and the progress window, and runs the message
// loop until the main window closes.

#include <QApplication>
#include <clocale>

#include "Pictures.h"
#include "Startup.h"
#include "platform/ComApartment.h"

#ifdef ZTV_STARTUP_PROBE
#include "StartupProbe.h"
#endif

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // Numbers are written with "." whatever the user's regional settings say;
  // dates and times keep the user's formats. (No application display name:
  // Qt would append it to every other window's title.)
  std::setlocale(LC_NUMERIC, "C");
  ztv::ComApartment apartment;  // the spreadsheet automation's apartment, where there is one
  QApplication::setApplicationName(QStringLiteral("ZTV"));
  QApplication::setWindowIcon(ztv::ZtvIcon());
  ztv::UseSystemDialogFont();
  ztv::InstallQtTranslations();

  ztv::ApplicationWindows windows;
#ifdef ZTV_STARTUP_PROBE
  // Start-up benchmark builds only: reports when the main window is first on
  // the screen and the memory the process holds then, and ends the run.
  ztv::ArmStartupProbe(windows.Face);
#endif
  windows.Face.show();
  return app.exec();
}
