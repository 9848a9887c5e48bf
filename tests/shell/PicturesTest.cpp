// The program's pictures: sizes, that they are drawn at all, and their
// greyed forms for disabled buttons.

#include <QIcon>
#include <QImage>
#include <QSet>
#include <QTest>

#include "Pictures.h"
#include "TestMain.h"

namespace {

// Checks the program's pictures: the logo's size and that it has real content, that each button
// icon's normal form is its 16x16 picture and its disabled form is exactly what GreyedPicture
// makes of it, and GreyedPicture's per-pixel rule on a hand-built 4x4 image. DistinctColours
// counts unique pixel values, which tells a drawn picture from a plain fill.
int DistinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  return colours.size();
}

}  // namespace

class PicturesTest : public QObject {
  Q_OBJECT

 private slots:
  void logoIsDrawnAtItsSize();
  void buttonPicturesHaveNormalAndGreyedForms_data();
  void buttonPicturesHaveNormalAndGreyedForms();
  void greyedFormKeepsOnlyDarkPixelsInGreyWithAShadow();
};

void PicturesTest::logoIsDrawnAtItsSize() {
  const QPixmap logo = ztv::ZtvLogo();
  QCOMPARE(logo.size(), QSize(216, 95));
  // Converting to ARGB32 makes pixel() carry alpha as well, so the plate's opacity can be read and
  // images from any source format compare alike.
  const QImage image = logo.toImage().convertToFormat(QImage::Format_ARGB32);
  QVERIFY2(DistinctColours(image) > 20, "a picture, not a plain plate");
  // The plate covers the middle of the bitmap.
  QCOMPARE(qAlpha(image.pixel(108, 47)), 255);
}

void PicturesTest::buttonPicturesHaveNormalAndGreyedForms_data() {
  QTest::addColumn<QIcon>("icon");
  QTest::addColumn<QPixmap>("picture");
  QTest::newRow("stopwatch") << ztv::StopwatchIcon() << ztv::StopwatchPicture();
  QTest::newRow("arrow into sheet") << ztv::ArrowIntoSheetIcon() << ztv::ArrowIntoSheetPicture();
}

void PicturesTest::buttonPicturesHaveNormalAndGreyedForms() {
  QFETCH(QIcon, icon);
  QFETCH(QPixmap, picture);
  // The picture must itself be 16x16, the size the icon is asked for below, so no scaling enters
  // the comparisons.
  QCOMPARE(picture.size(), QSize(16, 16));
  const QImage normal =
      icon.pixmap(QSize(16, 16), QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
  const QImage disabled =
      icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(normal.size(), QSize(16, 16));
  QCOMPARE(disabled.size(), QSize(16, 16));
  // Both forms are pinned to the separate functions, so a change to GreyedPicture shows up here as
  // well as in the pixel test below.
  QCOMPARE(normal, picture.toImage().convertToFormat(QImage::Format_ARGB32));
  QCOMPARE(disabled, ztv::GreyedPicture(picture).toImage().convertToFormat(QImage::Format_ARGB32));
  QVERIFY(normal != disabled);
  QVERIFY2(DistinctColours(normal) > 3, "outline, fill and colour");
}

void PicturesTest::greyedFormKeepsOnlyDarkPixelsInGreyWithAShadow() {
  QImage source(4, 4, QImage::Format_ARGB32);
  source.fill(Qt::transparent);
  source.setPixel(1, 1, qRgb(0, 0, 0));        // dark: grey, shadow at 2,2
  source.setPixel(0, 3, qRgb(0x20, 0x60, 0));  // dark colour: grey, no room for a shadow
  source.setPixel(3, 0, qRgb(255, 255, 255));  // light: dropped
  const QImage greyed = ztv::GreyedPicture(QPixmap::fromImage(source))
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(greyed.size(), QSize(4, 4));
  QCOMPARE(greyed.pixel(1, 1), qRgb(0x80, 0x80, 0x80));
  // The shadow lands one pixel right and down of the dark pixel at 1,1, and it is white, not grey.
  QCOMPARE(greyed.pixel(2, 2), qRgb(0xFF, 0xFF, 0xFF));
  QCOMPARE(greyed.pixel(0, 3), qRgb(0x80, 0x80, 0x80));
  QCOMPARE(qAlpha(greyed.pixel(3, 0)), 0);
  // Pixels that were transparent and received no shadow stay transparent.
  QCOMPARE(qAlpha(greyed.pixel(0, 0)), 0);
  QCOMPARE(qAlpha(greyed.pixel(3, 3)), 0);
}

ZTV_TEST_MAIN(PicturesTest)
#include "PicturesTest.moc"
