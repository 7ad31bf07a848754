#pragma once

#include <QStringList>

// Resource paths of the program's pictures (compiled in by numbrel_resources).
namespace numbrel::pictures {

// The program icon: 32 x 32, 16 colours; the icon of both windows.
inline constexpr char ProgramIcon[] = ":/numbrel.png";

// The About window's banner: 329 x 199, 24-bit colour.
inline constexpr char Banner[] = ":/banner.png";

// The nine 42 x 42 tool-bar pictures, in button order from the left: open, clear, start,
// stop, quick pick, save, print, about, exit (picture 0 to picture 8 of the image list).
QStringList ToolBarPictures();

} // namespace numbrel::pictures
