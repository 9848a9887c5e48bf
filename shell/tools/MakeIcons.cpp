// ztv-icons FOLDER: writes the application's icon, as the tool draws it, for
// the places that need it as a file: ZTV.ico (every size, for the Windows
// executable) and ztv-<size>.png (for the desktop's icon theme).

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QtEndian>
#include <cstdio>

#include "Pictures.h"

namespace {

QByteArray Png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

template <typename T>
void Put(QByteArray& out, T value) {
  const T little = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

// An icon file whose images are PNG data, one per size (Windows Vista and
// later read them in every size).
QByteArray IcoFile(const QList<QImage>& images) {
  QByteArray head;
  QByteArray data;
  Put<quint16>(head, 0);  // reserved
  Put<quint16>(head, 1);  // an icon
  Put<quint16>(head, static_cast<quint16>(images.size()));
  const quint32 firstImage = 6 + 16 * static_cast<quint32>(images.size());
  for (const QImage& image : images) {
    const QByteArray png = Png(image);
    head.append(static_cast<char>(image.width() >= 256 ? 0 : image.width()));
    head.append(static_cast<char>(image.height() >= 256 ? 0 : image.height()));
    head.append('\0');       // no palette
    head.append('\0');       // reserved
    Put<quint16>(head, 1);   // colour planes
    Put<quint16>(head, 32);  // bits per pixel
    Put<quint32>(head, static_cast<quint32>(png.size()));
    Put<quint32>(head, firstImage + static_cast<quint32>(data.size()));
    data += png;
  }
  return head + data;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: ztv-icons FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QList<QImage> images;
  for (int size : ztv::kIconSizes) {
    images.append(ztv::ZtvIconImage(size));
    const QString png = folder + QStringLiteral("/ztv-%1.png").arg(size);
    if (!images.last().save(png, "PNG")) {
      std::fprintf(stderr, "ztv-icons: cannot write %s\n", qPrintable(png));
      return 1;
    }
  }
  QFile ico(folder + QStringLiteral("/ZTV.ico"));
  if (!ico.open(QIODevice::WriteOnly) || ico.write(IcoFile(images)) < 0) {
    std::fprintf(stderr, "ztv-icons: cannot write %s\n", qPrintable(ico.fileName()));
    return 1;
  }
  return 0;
}
