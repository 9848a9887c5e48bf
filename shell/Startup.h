#pragma once
// The windows of one run, created in start-up order: the main window Face
// first (so it is the application's main window), then the About box and the
// progress window, both hidden until asked for. They live as long as the
// object; the tool's main() and the GUI tests build them the same way.

#include <QLocale>

#include "UAbout.h"
#include "UFace.h"
#include "UProgressBar.h"

class QTranslator;

namespace ztv {

class ApplicationWindows {
 public:
  explicit ApplicationWindows(TFaceOptions options = {});
  ApplicationWindows(const ApplicationWindows&) = delete;
  ApplicationWindows& operator=(const ApplicationWindows&) = delete;

  TFace Face;
  TAboutBox AboutBox;
  TFProgressBar FProgressBar;
};

// Makes the system's dialog font the application's font, at the 8 points the
// windows are laid out for, so that the menus and message boxes draw in it as
// well; each window sets its own size over it. Where the system names no
// dialog font of its own (platform/DialogFont.h), Qt's default stays. Call
// once the application object exists, before the windows are made.
void UseSystemDialogFont();

// Makes Qt's own texts (the buttons of message boxes, the file dialogs) speak
// the user's language: Qt's translations for `locale`, from the system's Qt
// or, where there is none (the Windows build), from those built into the
// program. Call once the application object exists, before any window is
// made. Returns the translator installed, null when none is found for the
// language.
QTranslator* InstallQtTranslations(const QLocale& locale = QLocale());

}  // namespace ztv
