#pragma once
// The tool's three windows, built as start-up builds them, with options that
// keep a test away from the user's settings, documents and real clock.

#include <QComboBox>
#include <QTemporaryDir>
#include <memory>

#include "UAbout.h"
#include "UFace.h"
#include "UProgressBar.h"

namespace ztv::test {

struct Windows {
  explicit Windows(TFaceOptions options) : face(std::move(options)), about(&face), progress(&face) {
    face.SetWindows(&about, &progress);
  }
  TFace face;
  TAboutBox about;
  TFProgressBar progress;

  template <typename T>
  T* Find(const char* name) {
    return face.findChild<T*>(QLatin1String(name));
  }
  void SetPort(const QString& text) { Find<QComboBox>("CB_ComPort")->setEditText(text); }
};

}  // namespace ztv::test
