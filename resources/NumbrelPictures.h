#pragma once

#include <QIcon>
#include <QPixmap>
#include <QStringList>

// Resource paths of the program's pictures (compiled in by numbrel_resources). Each picture
// the windows show has a twin of twice the pixels beside it, named with "@2x" before the
// extension, for screens of higher density.
namespace numbrel::pictures {

// The program icon: 32 x 32, 16 colours; the icon of both windows.
inline constexpr char ProgramIcon[] = ":/numbrel.png";

// The About window's banner: 329 x 199, 24-bit colour.
inline constexpr char Banner[] = ":/banner.png";

// The nine 42 x 42 tool-bar pictures, in button order from the left: open, clear, start,
// stop, quick pick, save, print, about, exit (picture 0 to picture 8 of the image list).
QStringList ToolBarPictures();

// The "@2x" twin of a picture's path.
QString DoubleDensityPath(const QString& path);

// A picture with its twin: Qt takes, at each screen density, the file itself at 1, the twin
// at 2, and the twin scaled down in between.
QIcon Picture(const QString& path);

// The picture as a screen of `ratio` device pixels per pixel shows it at its natural size.
QPixmap PictureAt(const QString& path, qreal ratio);

// The program icon in every size the package installs (32 in 16 colours, then 48, 64, 128
// and 256 drawn from the same art), for the window system.
QIcon ProgramIconSet();

} // namespace numbrel::pictures
