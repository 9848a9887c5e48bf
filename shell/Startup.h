#pragma once
// The windows of one run, created in start-up order: the main window Face
// first (so it is the application's main window), then the About box and the
// progress window, both hidden until asked for. They live as long as the
// object; the tool's main() and the GUI tests build them the same way.

#include "UAbout.h"
#include "UFace.h"
#include "UProgressBar.h"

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

}  // namespace ztv
