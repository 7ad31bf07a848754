#pragma once

namespace numbrel {

class ResultsGrid;

// What the Quick Pick command needs of the main window.
class QuickPickWindow {
public:
    virtual ~QuickPickWindow() = default;
    // Removes every line of the selection text box.
    virtual void clearMemo() = 0;
    virtual ResultsGrid& grid() = 0;
};

} // namespace numbrel
