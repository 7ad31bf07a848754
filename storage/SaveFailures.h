#pragma once

// The failure texts of a Save, the same on every platform; each saver throws them.

#include <QString>

namespace numbrel {

extern const QString kCannotCopyText;
extern const QString kTooLargeToCopyText;
extern const QString kBeingSavedText;

[[noreturn]] void FailSave(const QString& text);
// A failure before anything of the file was touched.
[[noreturn]] void FailUnchanged(int error);
// The file is complete and flushed, so a close that fails afterwards lost nothing of it.
[[noreturn]] void FailClosing(int error);

// What to say when writing the new content failed with `what`, once `putBackError` tells
// whether the earlier content was put back: where it was not, the text says where it is kept.
// An exception's text (`putBackNoted` false) is left as it is where nothing more is to be said,
// so that the exception itself can go on. `Copy` has remove() (0 or the error number) and
// path() (empty for a copy in memory or none).
template <typename Copy>
QString AfterFailedWrite(Copy& copy, int putBackError, const QString& what,
                         bool putBackNoted = true) {
    if (putBackError == 0) {
        // Put back in full: the copy has done its work. One that cannot be removed is named.
        if (copy.remove() == 0)
            return putBackNoted ? what + QStringLiteral("; its earlier content was put back")
                                : what;
        return QStringLiteral("%1; a copy of the earlier content is left in %2")
            .arg(what, copy.path());
    }
    if (copy.path().isEmpty())
        return QStringLiteral("%1; the earlier content could not be put back").arg(what);
    return QStringLiteral("%1; the earlier content could not be put back and is kept in %2")
        .arg(what, copy.path());
}

// After a save in place: the copy of the earlier content could not be removed, or a copy was
// already beside the file (`found`).
[[noreturn]] void FailCopyLeft(int removeError, const QString& copyPath);
[[noreturn]] void FailFoundBeside(const QString& found);

} // namespace numbrel
