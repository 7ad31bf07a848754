/*
 * Words the outcome of a save that failed, or that succeeded with something left to report, and
 * throws it as a NumbrelError; the other functions all end in FailSave, so none returns.
 */
#include "SaveFailures.h"

#include "FileErrors.h"
#include "NumbrelError.h"

namespace numbrel {

// These constants are visible to other sources only through the extern declarations in the header,
// since a const at namespace scope is otherwise local to its file.
const QString kCannotCopyText =
    QStringLiteral("The file cannot be read, so no copy of it could be kept while it is written "
                   "again; it was left unchanged");
const QString kTooLargeToCopyText =
    QStringLiteral("No copy of the file could be kept beside it or in the cache folder, and it "
                   "is too large to keep a copy of it in memory while it is written again; it "
                   "was left unchanged");
const QString kBeingSavedText =
    QStringLiteral("The file is being saved by another program; it was left unchanged");

void FailSave(const QString& text) {
    throw NumbrelError(text);
}

void FailUnchanged(int error) {
    FailSave(QStringLiteral("%1; the file was left unchanged").arg(FileErrorText(error)));
}

void FailClosing(int error) {
    FailSave(
        QStringLiteral("%1 on closing the file, after its new content had been written in full")
            .arg(FileErrorText(error)));
}

// Both values go into one arg() call: chained calls would take a "%1" within the error text as the
// place for the path.
void FailCopyLeft(int removeError, const QString& copyPath) {
    FailSave(QStringLiteral("The file was saved, but the copy of its earlier content could not "
                            "be removed (%1); it is left in %2")
                 .arg(FileErrorText(removeError), copyPath));
}

// Thrown after a successful save, so catching it does not mean the new content is lost.
void FailFoundBeside(const QString& found) {
    FailSave(QStringLiteral("The file was saved; %1 was already beside it, from an earlier save "
                            "that did not finish or put there by hand, and is left as it was")
                 .arg(found));
}

} // namespace numbrel
