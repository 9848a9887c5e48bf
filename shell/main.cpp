// Start-up: fixes the number format, prepares the application, creates the
// main window, the About box and the progress window, and runs the message
// loop until the main window closes.

#include <QApplication>
#include <QLocale>
#include <clocale>

#include "UAbout.h"
#include "UFace.h"
#include "UProgressBar.h"
#include "platform/ComApartment.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // Numbers are written with "." whatever the user's regional settings say;
  // dates and times keep the user's formats.
  std::setlocale(LC_NUMERIC, "C");
  ztv::ComApartment apartment;  // the spreadsheet automation's apartment, where there is one
  QApplication::setApplicationDisplayName(QStringLiteral("ZTV"));
  QApplication::setApplicationName(QStringLiteral("ZTV"));

  ztv::TFace face;
  ztv::TAboutBox aboutBox(&face);
  ztv::TFProgressBar progressBar(&face);
  face.SetWindows(&aboutBox, &progressBar);
  face.show();
  return app.exec();
}
