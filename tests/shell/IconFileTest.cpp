// The icon of the Windows executable (shell/platform/win/ZTV.ico) is the
// icon the tool draws: regenerate it with `build/shell/ztv-icons
// shell/platform/win` (and remove the .png files it writes beside) when the
// drawing changes.

#include <QFile>
#include <QImage>
#include <QtEndian>
#include <QtTest>

#include "Pictures.h"
#include "TestMain.h"

class IconFileTest : public QObject {
  Q_OBJECT

 private slots:
  void committedIconFileHoldsEveryDrawnSize() {
    QFile file(QStringLiteral(ZTV_SOURCE_DIR "/shell/platform/win/ZTV.ico"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray ico = file.readAll();
    auto u16 = [&ico](int at) { return qFromLittleEndian<quint16>(ico.constData() + at); };
    auto u32 = [&ico](int at) { return qFromLittleEndian<quint32>(ico.constData() + at); };

    // The icon directory: reserved 0, type 1 (icon), one entry per size.
    QVERIFY(ico.size() > 6);
    QCOMPARE(u16(0), quint16(0));
    QCOMPARE(u16(2), quint16(1));
    const int count = u16(4);
    QCOMPARE(count, int(std::size(ztv::kIconSizes)));
    QVERIFY(ico.size() >= 6 + 16 * count);

    for (int i = 0; i < count; ++i) {
      const int entry = 6 + 16 * i;
      const int size = ztv::kIconSizes[i];
      const int width = static_cast<unsigned char>(ico[entry]);
      QCOMPARE(width == 0 ? 256 : width, size);
      QCOMPARE(u16(entry + 4), quint16(1));   // planes
      QCOMPARE(u16(entry + 6), quint16(32));  // bits per pixel
      const quint32 length = u32(entry + 8);
      const quint32 offset = u32(entry + 12);
      QVERIFY(offset + length <= quint32(ico.size()));

      QImage stored;
      QVERIFY(stored.loadFromData(ico.mid(offset, length), "PNG"));
      QCOMPARE(stored.size(), QSize(size, size));
      const QImage drawn = ztv::ZtvIconImage(size).convertToFormat(QImage::Format_ARGB32);
      stored = stored.convertToFormat(QImage::Format_ARGB32);
      // The same picture: no channel of any pixel off by more than rounding.
      int worst = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          const QRgb a = stored.pixel(x, y), b = drawn.pixel(x, y);
          worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                            std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
      }
      QVERIFY2(
          worst <= 2,
          qPrintable(
              QStringLiteral("size %1 differs by %2: regenerate ZTV.ico").arg(size).arg(worst)));
    }
  }

  void iconOfTheWindowHasEverySize() {
    const QIcon icon = ztv::ZtvIcon();
    for (int size : ztv::kIconSizes) {
      QCOMPARE(icon.pixmap(size, size).size(), QSize(size, size));
    }
    // Not an empty picture: the plate's corners are clear, its middle is not.
    const QImage image = ztv::ZtvIconImage(48);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(24, 24)), 255);
  }
};

ZTV_TEST_MAIN(IconFileTest)
#include "IconFileTest.moc"
