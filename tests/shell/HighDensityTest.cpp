// The pictures on a high-density screen (a scale factor of 2): the logo and
// the button pictures are drawn for the screen's device pixel ratio, not
// enlarged from their 1x drawings. Set ZTV_SCREENSHOT to a file name to keep
// a picture of the main window at that scale.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "FaceFixture.h"
#include "Pictures.h"

using ztv::test::FaceFixture;

namespace {

// The picture enlarged from its 1x drawing, pixel for pixel: what a screen
// of ratio 2 would show without a drawing of its own.
QImage Enlarged(const QPixmap& picture) {
  return picture.toImage()
      .convertToFormat(QImage::Format_ARGB32)
      .scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QImage Argb(const QPixmap& pixmap) {
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class HighDensityTest : public QObject {
  Q_OBJECT

  std::unique_ptr<FaceFixture> fx_;

 private slots:
  void initTestCase() {
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    fx_ = std::make_unique<FaceFixture>(QStringLiteral("HighDensityTest"));
    QVERIFY(fx_->StartAndShow());
    QCOMPARE(fx_->Face().devicePixelRatioF(), 2.0);
  }
  void cleanupTestCase() { fx_.reset(); }

  // The logo in the picture control: twice the pixels of its logical size,
  // shrunk to fit (216 x 95 into 161 x 73 is 161 x 70.5).
  void logoIsDrawnAtTheScreensRatio() {
    auto* image = fx_->Control<QLabel>("Image1");
    const QPixmap logo = image->pixmap();
    QCOMPARE(logo.devicePixelRatio(), 2.0);
    QCOMPARE(logo.size(), QSize(322, 141));
    QCOMPARE(logo.deviceIndependentSize(), QSizeF(161, 70.5));

    // The About box shows the logo at the ratio too.
    auto* about = fx_->windows->AboutBox.findChild<QLabel*>("ProgramIcon");
    QCOMPARE(about->pixmap().devicePixelRatio(), 2.0);
    QCOMPARE(about->pixmap().size(), QSize(432, 190));
  }

  void buttonPicturesAreDrawnAtTheScreensRatio_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QPixmap>("picture");
    QTest::addColumn<QPixmap>("at1x");
    QTest::newRow("stopwatch") << "BitBtn1" << ztv::StopwatchPicture(2) << ztv::StopwatchPicture();
    QTest::newRow("arrow into sheet")
        << "BitBtn2" << ztv::ArrowIntoSheetPicture(2) << ztv::ArrowIntoSheetPicture();
  }
  void buttonPicturesAreDrawnAtTheScreensRatio() {
    QFETCH(QString, button);
    QFETCH(QPixmap, picture);
    QFETCH(QPixmap, at1x);
    auto* widget = fx_->Control<QPushButton>(button.toLatin1().constData());
    const QIcon icon = widget->icon();
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
      const QPixmap shown = icon.pixmap(QSize(16, 16), 2.0, mode);
      QCOMPARE(shown.devicePixelRatio(), 2.0);
      QCOMPARE(shown.size(), QSize(32, 32));
      const QPixmap expected = mode == QIcon::Normal ? picture : ztv::GreyedPicture(picture);
      QCOMPARE(Argb(shown), Argb(expected));
    }
    // Drawn for the ratio: finer than the 1x picture made twice as large.
    QVERIFY(Argb(picture) != Enlarged(at1x));
  }

  void screenshot() {
    const QByteArray path = qgetenv("ZTV_SCREENSHOT");
    if (path.isEmpty()) QSKIP("set ZTV_SCREENSHOT=file.png to keep a picture of the window");
    QVERIFY(fx_->Face().grab().save(QString::fromLocal8Bit(path)));
  }
};

int main(int argc, char* argv[]) {
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  HighDensityTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "HighDensityTest.moc"
