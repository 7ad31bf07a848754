#include "QtPrintDialog.h"

#include <QPrinter>
#include <QWidget>
#include <private/qprintengine_win_p.h>

#include <windows.h>

#include <commdlg.h>
#include <cstring>

// Qt's own Windows print dialog offers the system's "Print to file" box, greyed out at best,
// and a job "printed to a file" there still goes to the printer. This is the same system
// dialog, run as Qt runs it, with that box hidden.

namespace numbrel {

namespace {

// A copy of the settings the engine keeps, for the dialog to start from; none at the first
// Print, when the dialog starts from the printer's own.
HGLOBAL copyOf(HGLOBAL settings) {
    if (!settings) return nullptr;
    const SIZE_T size = ::GlobalSize(settings);
    HGLOBAL copy = size ? ::GlobalAlloc(GHND, size) : nullptr;
    if (!copy) return nullptr;
    void* to = ::GlobalLock(copy);
    const void* from = ::GlobalLock(settings);
    if (to && from) std::memcpy(to, from, size);
    ::GlobalUnlock(settings);
    ::GlobalUnlock(copy);
    return copy;
}

} // namespace

bool QtPrintDialog::run(QPrinter& printer, const std::function<void()>& listed) {
    auto* engine = dynamic_cast<QWin32PrintEngine*>(printer.printEngine());
    if (!engine) return false; // not one of the system's printers
    listed();                  // the spooler's printers are the machine's own, listed at once
    QWidget* window = owner_ ? owner_->window() : nullptr;
    PRINTPAGERANGE range{1, 1};
    PRINTDLGEXW dialog{};
    dialog.lStructSize = sizeof dialog;
    // The system dialog takes no input while it is up from the window that owns it.
    dialog.hwndOwner = window ? reinterpret_cast<HWND>(window->winId()) : nullptr;
    dialog.hDevMode = copyOf(engine->globalDevMode());
    const auto names = reinterpret_cast<HGLOBAL>(engine->createGlobalDevNames());
    dialog.hDevNames = names;
    dialog.Flags = PD_USEDEVMODECOPIESANDCOLLATE | PD_ALLPAGES | PD_NOSELECTION | PD_NOPAGENUMS |
                   PD_NOCURRENTPAGE | PD_HIDEPRINTTOFILE;
    dialog.nPageRanges = 1;
    dialog.nMaxPageRanges = 1;
    dialog.lpPageRanges = &range;
    dialog.nCopies = static_cast<DWORD>(printer.copyCount());
    dialog.nStartPage = START_PAGE_GENERAL;
    const HRESULT result = ::PrintDlgExW(&dialog);
    const bool chosen =
        result == S_OK && dialog.hDevMode &&
        (dialog.dwResultAction == PD_RESULT_PRINT || dialog.dwResultAction == PD_RESULT_APPLY);
    if (chosen)
        engine->setGlobalDevMode(dialog.hDevNames, dialog.hDevMode); // the engine keeps these
    else if (dialog.hDevMode)
        ::GlobalFree(dialog.hDevMode);
    if (dialog.hDevNames && dialog.hDevNames != names) ::GlobalFree(dialog.hDevNames);
    ::GlobalFree(names);
    return chosen && dialog.dwResultAction == PD_RESULT_PRINT;
}

} // namespace numbrel
