#pragma once

#include <QFont>

namespace numbrel {

// The program's typeface at a character height in pixels: a plain sans-serif face of the
// usual desktop widths first, since with the wider faces the bold captions run into the
// controls placed beside them.
QFont SansFont(int pixelSize, bool bold);

} // namespace numbrel
