#pragma once

#include "ListingLines.h"

class QColor;
class QFont;

namespace numbrel {

// A print job written line by line, like a text file. Failures are thrown as NumbrelError.
class TextOutput : public ListingSink {
public:
    // Starts the job.
    virtual void begin() = 0;
    // The font and colour of the lines printed from here on.
    virtual void setFont(const QFont& font, const QColor& colour) = 0;
    // Ends the job and hands it to the printer; does nothing when no job is running.
    virtual void end() = 0;
};

} // namespace numbrel
