#pragma once
// The program's pictures, drawn at run time: the logo and the two button
// pictures of the main window. Call only once the application object exists.

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace ztv {

// The logo bitmap, 216 x 95: "ZTV" beside a dial instrument.
QPixmap ZtvLogo();

// The application's icon, size x size pixels: the logo's dial on its plate.
// The window's icon, the Windows executable's icon (shell/platform/win/ZTV.ico,
// made from this by ztv-icons) and the desktop icon of an installed tool.
QImage ZtvIconImage(int size);
QIcon ZtvIcon();
// The sizes of the icon files.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// 16 x 16 button pictures, each with its greyed form for the disabled state.
QPixmap StopwatchPicture();
QPixmap ArrowIntoSheetPicture();
QIcon StopwatchIcon();
QIcon ArrowIntoSheetIcon();

// The greyed form of a picture: its darker pixels in grey over a white
// shadow one pixel down and to the right, the rest transparent.
QPixmap GreyedPicture(const QPixmap& picture);

}  // namespace ztv
