#pragma once
// The program's pictures, drawn at run time: the logo and the two button
// pictures of the main window. Call only once the application object exists.
// Each is drawn at a device pixel ratio (its size stays in logical pixels),
// so it is sharp on high-density screens (150 %, 200 %).

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace ztv {

// The logo bitmap, 216 x 95: "ZTV" beside a dial instrument.
QPixmap ZtvLogo(qreal devicePixelRatio = 1);

// The application's icon, size x size pixels: the logo's dial on its plate.
// The window's icon, the Windows executable's icon (shell/platform/win/ZTV.ico,
// made from this by ztv-icons) and the desktop icon of an installed tool.
QImage ZtvIconImage(int size);
QIcon ZtvIcon();
// The sizes of the icon files.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// 16 x 16 button pictures; the icons hold them at 1x, 2x and every screen's
// ratio, each with its greyed form for the disabled state.
QPixmap StopwatchPicture(qreal devicePixelRatio = 1);
QPixmap ArrowIntoSheetPicture(qreal devicePixelRatio = 1);
QIcon StopwatchIcon();
QIcon ArrowIntoSheetIcon();

// The greyed form of a picture: its darker pixels in grey over a white
// shadow one logical pixel down and to the right, the rest transparent; at
// the picture's device pixel ratio.
QPixmap GreyedPicture(const QPixmap& picture);

}  // namespace ztv
